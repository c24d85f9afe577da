# Without an accessibility bus, with one that never answers, or with one that
# stops answering while a reader listens, lorvex starts, answers input, idles
# and closes as before: finding and using the bus never holds up the window.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
start_xvfb
make_repo "$WORK/repo"

# run_case NAME [COMMAND]: starts the program, runs the command once its
# window shows, types into the search field, checks that it idles, and
# closes it.
run_case() {
    local name=$1
    start_app "$WORK/repo"
    local window
    window=$(wait_for_window)
    wait_for_frame
    if [ $# -gt 1 ]; then "$2"; fi
    [ "$(xprop -id "$window" _NET_WM_NAME | sed 's/^[^"]*"//; s/"$//')" = "lorvex — repo" ] ||
        fail "$name: title"
    # Typing moves the focus into the search field and a match is selected:
    # the toolbar then shows the counter, pixels of the dim colour right of
    # the field.
    xdotool mousemove --window "$window" 600 200
    local before
    before=$(import -window "$window" -crop 200x28+1000+0 -depth 8 txt:- | md5sum)
    xdotool type --window "$window" "Commit number 2"
    changed() { [ "$(import -window "$window" -crop 200x28+1000+0 -depth 8 txt:- | md5sum)" != "$before" ]; }
    wait_until 10 changed || fail "$name: the toolbar did not change after typing"
    local ticks
    ticks=$(idle_ticks)
    [ "$ticks" -le 5 ] || fail "$name: idle window used $ticks ticks in 3 s"
    local t0=$SECONDS
    "$CLOSE_WINDOW" "$window"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "$name: exit status $EXIT_STATUS"
    [ $((SECONDS - t0)) -le 5 ] || fail "$name: closing took $((SECONDS - t0)) s"
    [ ! -s "$WORK/stdout" ] || fail "$name: standard output is not empty"
    echo "ok   $name"
}

export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-such-bus"
run_case no_session_bus

# An accessibility bus that takes the connection and never says a word, on
# a session bus that works (the window system's own use of the session bus
# waits for it without a time limit).
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])
' "$WORK/mute-bus" </dev/null >/dev/null &
MUTE_PID=$!
trap 'cleanup; stop_session_bus; end_processes $MUTE_PID' EXIT
wait_until 10 test -S "$WORK/mute-bus" || fail "no mute bus"
start_dbus_session
export AT_SPI_BUS_ADDRESS="unix:path=$WORK/mute-bus"
run_case mute_accessibility_bus

# A working accessibility bus with a reader listening, which then stops
# answering (its processes are suspended) while the window goes on.
end_processes $MUTE_PID
unset AT_SPI_BUS_ADDRESS
stop_session_bus
start_session_bus
start_reader
stop_bus_once_published() {
    wait_until 20 eval '[ -n "$(atspi names frame)" ]' || fail "lorvex's window is not on the accessibility bus"
    kill -STOP -- "-$LAUNCHER_PID" || fail "the accessibility bus's launcher is gone"
}
run_case stopped_accessibility_bus stop_bus_once_published
kill -CONT -- "-$LAUNCHER_PID"
echo "ok"
