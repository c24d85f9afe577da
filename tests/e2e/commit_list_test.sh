# The commit list in the real window: a click copies the row's id to the
# clipboard and the primary selection; Down moves the selection.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"
start_app "$WORK/repo"
window=$(wait_for_window)

point_at 600 "$(row_y 1)"
xdotool click 1
expected=$("${GIT_ENV[@]}" git -C "$WORK/repo" rev-parse HEAD~1)
clipboard_is() { [ "$(timeout 2 xclip -o -selection "$1" 2>/dev/null)" = "$expected" ]; }
wait_until 15 clipboard_is clipboard
clipboard=$(timeout 5 xclip -o -selection clipboard || true)
primary=$(timeout 5 xclip -o -selection primary || true)
[ "$clipboard" = "$expected" ] || fail "clipboard: '$clipboard', expected $expected"
[ "$primary" = "$expected" ] || fail "primary selection: '$primary', expected $expected"

# Down moves the selection tint from row 1 to row 2 (pointer out of the list).
xdotool mousemove --window "$window" 400 700
wait_until 10 pixel_is 600 "$(row_y 1)" "$SELECTED_TINT" ||
    fail "row 1 does not look selected once the pointer left ($(pixel 600 "$(row_y 1)"))"
base=$(pixel 600 "$(row_y 2)")
selected=$(pixel 600 "$(row_y 1)")
[ "$selected" != "$base" ] || fail "row 1 does not look selected ($selected)"
xdotool key Down
row_looks() { [ "$(pixel 600 "$(row_y "$1")")" = "$2" ]; }
wait_until 10 row_looks 2 "$selected" || fail "row 2 is not selected after Down"
after=$(pixel 600 "$(row_y 1)")
[ "$after" = "$base" ] || fail "row 1 still looks selected after Down ($after, base $base, selected $selected)"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/commit_list.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
