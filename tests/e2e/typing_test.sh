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
wait_for_frame
xdotool mousemove --window "$window" 600 200
xdotool windowfocus --sync "$window"

# type_and_check DELAY TEXT: types TEXT into the emptied search field with
# DELAY ms per character, waits for the window to idle, and checks that the
# field holds every character in order (selected all and copied).
type_and_check() {
    local delay=$1 text=$2
    xdotool key ctrl+a BackSpace
    xdotool type --delay "$delay" "$text"
    local ticks
    ticks=$(idle_ticks)
    [ "$ticks" -le 5 ] || fail "the window used $ticks ticks in 3 s after typing"
    xdotool key ctrl+a ctrl+c
    copied() { [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$text" ]; }
    wait_until 10 copied ||
        fail "typed '$text' ($delay ms a character), the field holds '$(xclip -o -selection clipboard 2>&1)'"
    echo "ok   typed with $delay ms a character, nothing lost"
}
# 20 characters a second, then a burst far faster than a frame is drawn.
type_and_check 50 "work on topic-54, step 1"
type_and_check 5 "work on topic-54, step 1"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
