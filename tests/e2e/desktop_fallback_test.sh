# Wayland displays that cannot carry a window: a compositor without a seat
# (weston's headless backend), a socket that closes at once, one that never
# answers, and an X11 socket named as the Wayland display. With X11 at hand
# the window opens there, quietly; without it the start ends with "Error: "
# and status 1. A working compositor (weston on Xvfb) still gets a Wayland
# window. Signals end a start that the window system keeps waiting.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
start_xvfb
make_repo "$WORK/repo"
x11_display=$DISPLAY
runtime="$WORK/runtime"
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"

HELPERS=()
stop_helpers() {
    local pid
    for pid in "${HELPERS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    HELPERS=()
}
trap 'stop_helpers; cleanup' EXIT

# fake MODE NAME: a stand-in socket in the runtime directory.
fake() {
    "$here/fake_socket.py" "$1" "$runtime/$2" >"$WORK/fake.out" 2>&1 &
    HELPERS+=($!)
    wait_until 10 grep -q ready "$WORK/fake.out" || fail "no $1 socket: $(cat "$WORK/fake.out")"
}
# weston BACKEND NAME: a compositor on that backend, serving socket NAME.
weston_on() {
    weston --backend="$1" --use-pixman --width=800 --height=600 --socket="$2" --idle-time=0 \
        >"$WORK/weston-$2.log" 2>&1 &
    HELPERS+=($!)
    wait_until 20 test -S "$runtime/$2" || fail "weston ($1) did not start: $(cat "$WORK/weston-$2.log")"
    # The one that can carry a window must also be ready to: the program
    # gives a display that keeps it waiting too long up for X11.
    if [ "$1" = x11-backend.so ]; then
        WAYLAND_DISPLAY=$2 wait_until 20 weston_answers || fail "weston on $2 does not answer"
    fi
}

# x11_window: the window opens on Xvfb, standard error stays empty, and a
# close ends the program with status 0.
x11_window() {
    local window
    window=$(wait_for_window)
    "$CLOSE_WINDOW" "$window"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "$case: exit status $EXIT_STATUS"
    [ ! -s "$WORK/stderr" ] || fail "$case: standard error: $(cat "$WORK/stderr")"
}
# wayland_window: the window is drawn into weston's output (the program's
# panel fill shows there) and none opens on X11.
wayland_window() {
    local output
    wait_until 10 eval 'output=$(xdotool search --class "^Weston Compositor$" 2>/dev/null | head -n1); [ -n "$output" ]' ||
        fail "$case: no weston output window"
    fill_shown() { [ "$(import -window "$output" -crop 1x600+400+0 -depth 8 txt:- 2>/dev/null | grep -c '#1E1E2E')" -gt 0 ]; }
    wait_until 30 fill_shown || fail "$case: no window in weston's output"
    [ -z "$(xdotool search --pid "$APP_PID" 2>/dev/null || true)" ] || fail "$case: an X11 window opened"
    kill -TERM "$APP_PID"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "$case: exit status $EXIT_STATUS"
    [ ! -s "$WORK/stderr" ] || fail "$case: standard error: $(cat "$WORK/stderr")"
}
# no_desktop: "Error: " with a description, status 1, no window.
no_desktop() {
    wait_for_exit
    [ "$EXIT_STATUS" = 1 ] || fail "$case: exit status $EXIT_STATUS"
    tail -n1 "$WORK/stderr" | grep -q '^Error: .\+' || fail "$case: no error line: $(cat "$WORK/stderr")"
}

# case | how the Wayland display is made | WAYLAND_DISPLAY | X11 display | outcome
cases="headless-compositor|weston_on headless-backend.so headless|headless|x11|x11_window
closing-socket|fake close closing|closing|x11|x11_window
silent-socket|fake silent silent|silent|x11|x11_window
x11-socket|true|/tmp/.X11-unix/X${x11_display#:}|x11|x11_window
weston-on-xvfb|weston_on x11-backend.so weston|weston|x11|wayland_window
headless-without-x11|weston_on headless-backend.so headless2|headless2|none|no_desktop
silent-without-x11|fake silent silent2|silent2|none|no_desktop
closing-without-x11|fake close closing2|closing2|none|no_desktop"

while IFS='|' read -r case make name display outcome; do
    $make
    if [ "$display" = x11 ]; then export DISPLAY=$x11_display; else unset DISPLAY; fi
    WAYLAND_DISPLAY=$name start_app "$WORK/repo"
    $outcome
    stop_helpers
done <<< "$cases"

# A start kept waiting by an X11 display that never answers (no Wayland
# display) ends on SIGTERM, as it does on SIGINT.
for signal in TERM INT; do
    case="silent X11 display, SIG$signal"
    "$here/fake_socket.py" x11-silent >"$WORK/x11.out" 2>&1 &
    HELPERS+=($!)
    wait_until 10 eval 'number=$(head -n1 "$WORK/x11.out"); [ -n "$number" ]' || fail "no silent X11 display"
    DISPLAY=":$number" WAYLAND_DISPLAY=missing start_app "$WORK/repo"
    wait_until 20 test -s "/tmp/.X$number-lock.log" || fail "$case: the program never connected"
    kill -"$signal" "$APP_PID"
    wait_for_exit
    [ "$EXIT_STATUS" -gt 128 ] || fail "$case: exit status $EXIT_STATUS"
    stop_helpers
done
echo "ok"
