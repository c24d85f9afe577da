# The real window on a shallow clone: its commits down to the shallow
# boundary are rows (a click on the boundary's row copies its id), and no
# row stands below the boundary.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/origin"
for i in 4 5 6; do
    echo "line $i" >> "$WORK/origin/file.txt"
    "${GIT_ENV[@]}" git -C "$WORK/origin" commit -q -am "Commit number $i"
done
"${GIT_ENV[@]}" git clone -q --depth 3 "file://$WORK/origin" "$WORK/clone"
[ -f "$WORK/clone/.git/shallow" ] || fail "the clone is not shallow"
boundary=$("${GIT_ENV[@]}" git -C "$WORK/clone" rev-parse HEAD~2)
start_app "$WORK/clone"
window=$(wait_for_window)

clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
point_at 600 "$(row_y 2)"
xdotool click 1
wait_until 15 clipboard_is "$boundary" ||
    fail "row 2 is not the boundary commit $boundary: '$(timeout 2 xclip -o -selection clipboard || true)'"
# The boundary's row is selected; with the pointer off the list, keep its
# tint and that of an unselected row once both are steady.
xdotool mousemove --window "$window" 400 700
steady() {
    local now
    now="$(pixel 600 "$(row_y 2)") $(pixel 600 "$(row_y 1)")"
    [ "$now" = "${last:-}" ] && [ "${now% *}" != "${now#* }" ] && return 0
    last=$now
    return 1
}
wait_until 10 steady || fail "the boundary's row does not look selected"
selected=$(pixel 600 "$(row_y 2)")
other=$(pixel 600 "$(row_y 1)")
# Below the boundary the list is empty: a click there selects and copies
# nothing. Up, taken after the click, then moves the selection from the
# boundary to row 1, which shows that the click has been handled.
xdotool mousemove --window "$window" 400 "$(row_y 3)" click 1
xdotool mousemove --window "$window" 400 700 key Up
up_taken() { [ "$(pixel 600 "$(row_y 1)")" = "$selected" ] && [ "$(pixel 600 "$(row_y 2)")" = "$other" ]; }
wait_until 10 up_taken || fail "Up after the click below the boundary did not select row 1"
clipboard_is "$boundary" || fail "a row stands below the shallow boundary"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/shallow_clone.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
