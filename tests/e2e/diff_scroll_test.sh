# A diff of 100,000 changed lines in the real window: a click in the middle
# of the diff text's scroll bar jumps to the middle of the patch, where its
# removed lines end and its added lines begin.
source "$(dirname "$0")/lib.sh"
start_xvfb

repo="$WORK/repo"
init_repo "$repo"
seq 0 49999 | awk '{ print "old line " $1 " of the long file" }' > "$repo/long.txt"
commit_all "$repo" "Long file"
seq 0 49999 | awk '{ print "new line " $1 " of the long file" }' > "$repo/long.txt"
commit_all "$repo" "Rewrite every line"

open_window "$repo"

# The bottom panel starts at 800 - 300 = 500; the diff text fills it left
# of the file list (200 wide, 10 of margin), its scroll bar at the right.
diff_area=900x250+10+540
header=600x20+0+522
bar_x=979
wait_until 20 has_pixels "$header" purple 50 || fail "no commit header at the top of the diff"
[ "$(count_pixels 8x40+975+515 grab)" -gt 0 ] || fail "the scroll bar's grab is not at the top"

# The middle of the track: the grab jumps there, and with it the text.
click_and_leave $bar_x 662
patch_lines() { [ $(($(count_pixels "$diff_area" red) + $(count_pixels "$diff_area" green))) -gt 200 ]; }
wait_until 10 patch_lines || fail "no removed or added lines in the middle of the patch"
has_pixels "$header" purple 0 && fail "the commit header is still at the top"
[ "$(count_pixels 8x40+975+515 grab)" -eq 0 ] || fail "the scroll bar's grab stayed at the top"
[ "$(count_pixels 8x40+975+636 grab)" -gt 0 ] || fail "the scroll bar's grab is not in the middle"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/diff_scroll_middle.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
