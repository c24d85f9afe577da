# The window refreshes by itself when a commit is made from outside: the
# new commit takes row 0 and the selection stays on the commit it was on.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"
start_app "$WORK/repo"
window=$(wait_for_window)

# Keep the pointer off the rows; then wait until row 0 shows the selection
# the same way twice in a row (the first frames may still show a hover).
xdotool mousemove --window "$window" 400 700
selected=
base=
for _ in $(seq 50); do
    sleep 0.2
    now=$(pixel 600 "$(row_y 0)")
    base=$(pixel 600 "$(row_y 2)")
    [ "$now" != "$base" ] && [ "$now" = "$selected" ] && break
    selected=$now
done
[ "$selected" != "$base" ] || fail "row 0 does not look selected ($selected)"
[ "$(pixel 600 "$(row_y 1)")" = "$base" ] || fail "row 1 looks selected before the commit"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/refresh_before.png"

# No input reaches the window from here on: only the watcher can wake it.
echo "line 4" >> "$WORK/repo/file.txt"
"${GIT_ENV[@]}" git -C "$WORK/repo" add -A
"${GIT_ENV[@]}" git -C "$WORK/repo" commit -q -m "Commit made outside"

moved=
for _ in $(seq 100); do
    if [ "$(pixel 600 "$(row_y 1)")" = "$selected" ] && [ "$(pixel 600 "$(row_y 0)")" = "$base" ]; then
        moved=yes
        break
    fi
    sleep 0.1
done
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/refresh_after.png"
[ -n "$moved" ] || fail "the selection did not move to row 1 after the commit (row 0 $(pixel 600 "$(row_y 0)"), row 1 $(pixel 600 "$(row_y 1)"))"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
