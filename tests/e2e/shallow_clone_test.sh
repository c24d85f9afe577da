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

# Rows start below the toolbar (28) and the panel margin (8), 20 points each.
row_y() { echo $((36 + 20 * $1 + 10)); }
clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
point_at 600 "$(row_y 2)"
xdotool click 1
wait_until 15 clipboard_is "$boundary" ||
    fail "row 2 is not the boundary commit $boundary: '$(timeout 2 xclip -o -selection clipboard || true)'"
# Below the boundary the list is empty: a click there copies nothing new.
xdotool mousemove --window "$window" 400 "$(row_y 3)" click 1
sleep 1
clipboard_is "$boundary" || fail "a row stands below the shallow boundary"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/shallow_clone.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
