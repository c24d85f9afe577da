# A search typed fast into the real window on a repository where every
# keystroke re-reads thousands of reference and working-tree files: no
# character is lost, and the window is idle afterwards.
source "$(dirname "$0")/lib.sh"
start_xvfb
repo="$WORK/repo"
"$(dirname "$0")/../../scripts/make-large-repo" --shape real 20000 "$repo" >"$WORK/make.log" 2>&1 ||
    fail "make-large-repo: $(cat "$WORK/make.log")"

start_app "$repo"
window=$(wait_for_window)
xdotool mousemove --window "$window" 600 200
xdotool windowfocus --sync "$window"

# xdotool waits 50 ms per character: 20 characters a second or faster.
text="work on topic-54, step 1"
xdotool type --delay 50 "$text"
ticks=$(idle_ticks)
[ "$ticks" -le 5 ] || fail "the window used $ticks ticks in 3 s after typing"

# The field holds every character, in order: select it all and copy it.
xdotool key ctrl+a ctrl+c
copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$text" ]; }
wait_until 10 copied || fail "the search field holds '$(xclip -o -selection clipboard 2>&1)', not '$text'"
echo "ok   typed at 20 characters a second, nothing lost"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
