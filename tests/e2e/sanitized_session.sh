# A short session in the real window, run by scripts/test against the build
# with AddressSanitizer and UndefinedBehaviorSanitizer (its settings come
# from the environment): start, a click on a row, a search, a refresh after
# a new commit, a close. Any report stops the program and fails the test,
# leaks at exit included.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"
mapfile -t ids < <(git -C "$WORK/repo" log --format=%H)

# The selected row's band down column 700 (right of the summaries): rows
# are 20 pixels high, row i starting at 36 + 20 i.
selected_top() {
    import -window "$window" -crop 1x400+700+0 -depth 8 txt:- 2>/dev/null | awk '
        /^#/ { next }
        {
            split($1, at, "[,:]"); y = at[2]
            if ($3 != "#1E1E2E") { if (start < 0) start = y; last = y }
            else if (start >= 0) { if (last - start + 1 >= 10) { print start; exit } start = -1 }
        }
        BEGIN { start = -1 }'
}
selected_is() { [ "$(selected_top)" = "$1" ]; }
clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

start_app "$WORK/repo"
window=
window_up() {
    window=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$APP_PID" 2>/dev/null || fail "the program exited before showing a window"
    return 1
}
# Sanitized, the start is several times slower.
wait_until 60 window_up || fail "no window appeared"
xdotool mousemove --window "$window" 600 700
wait_until 30 selected_is 36 || fail "row 0 is not shown selected: '$(selected_top)'"

# A click on row 1 copies its id and selects it.
xdotool mousemove --window "$window" 300 66 click 1
wait_until 30 clipboard_is "${ids[1]}" || fail "the click copied '$(timeout 2 xclip -o -selection clipboard || true)'"
xdotool mousemove --window "$window" 600 700
wait_until 30 selected_is 56 || fail "after the click the selected row starts at '$(selected_top)'"

# Typing searches: the first match is selected.
xdotool windowfocus --sync "$window"
xdotool type --delay 50 "number 1"
wait_until 30 selected_is 76 || fail "after the search the selected row starts at '$(selected_top)'"

# A new commit refreshes the list; the selected commit stays selected.
echo "line 4" >> "$WORK/repo/file.txt"
"${GIT_ENV[@]}" git -C "$WORK/repo" commit -q -am "Commit number 4"
wait_until 30 selected_is 96 || fail "after the new commit the selected row starts at '$(selected_top)'"

"$CLOSE_WINDOW" "$window"
wait_until 60 eval '! kill -0 "$APP_PID" 2>/dev/null' || fail "the program did not end"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ ! -s "$WORK/stderr" ] || fail "standard error is not empty"
echo "ok"
