# The diff panel in the real window: the selected commit's diff and its file
# list show, and a click on a file row scrolls the diff to that file's patch.
source "$(dirname "$0")/lib.sh"
start_xvfb

repo="$WORK/repo"
init_repo "$repo"
seq 1 30 | sed 's/^/line /' > "$repo/a.txt"
commit_all "$repo" "First"
sed -i '/^line 15$/d' "$repo/a.txt"
seq 1 30 | sed 's/^/note /' > "$repo/notes.txt"
commit_all "$repo" "Second"

open_window "$repo"

# The bottom panel starts at 800 - 300 = 500; the file list is the right
# 200 points; its rows, 18 high and 4 apart, start below the header at 546.
diff_area=960x250+10+550
file_rows=190x40+1000+546
wait_until 10 has_pixels "$file_rows" green 0 || fail "no '+N' count in the file list"
[ "$(count_pixels "$file_rows" red)" -gt 0 ] || fail "no '-N' count in the file list"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/diff_panel_start.png"
[ "$(count_pixels 600x20+0+522 purple)" -gt 50 ] || fail "no commit header at the top of the diff"
before=$(count_pixels "$diff_area" green)

# notes.txt is the second row: its patch of added lines scrolls to the top.
click_and_leave 1100 577
wait_until 10 has_pixels "$diff_area" green $((before + 200)) ||
    fail "added lines did not scroll into view ($before, then $(count_pixels "$diff_area" green) green pixels)"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/diff_panel.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
