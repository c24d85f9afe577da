# Helpers for the tests of what lorvex publishes to assistive technologies:
# a D-Bus session of the test's own with the accessibility bus on it, as a
# desktop starts them, and the reader (tests/e2e/atspi_tree.py). Source after
# lib.sh.

ATSPI_TREE="$(dirname "${BASH_SOURCE[0]}")/atspi_tree.py"
SESSION_BUS_PID=
LAUNCHER_PID=
READER_PID=
SERVER_PID=

stop_session_bus() {
    if [ -n "$SERVER_PID" ]; then
        exec 7>&- 8<&-
        kill "$SERVER_PID" 2>/dev/null || true
    fi
    [ -n "$READER_PID" ] && kill "$READER_PID" 2>/dev/null || true
    [ -n "$LAUNCHER_PID" ] && kill -- "-$LAUNCHER_PID" 2>/dev/null || true
    [ -n "$SESSION_BUS_PID" ] && kill "$SESSION_BUS_PID" 2>/dev/null || true
    READER_PID= LAUNCHER_PID= SESSION_BUS_PID= SERVER_PID=
}
trap 'cleanup; stop_session_bus' EXIT

# atspi COMMAND [ARGS...]: a command of the reader (see atspi_tree.py), run
# by one process for the whole test, which start_session_bus starts.
atspi() {
    [ -n "$SERVER_PID" ] || fail "the reader is not running"
    local IFS=$'\x1f' line output=
    printf '%s\n' "$*" >&7
    # The whole answer is read before any of it is written out: a consumer
    # that stops reading early (grep -q) must not leave the rest behind.
    while IFS= read -r line <&8; do
        if [[ $line == $'\x1e'* ]]; then
            printf '%s' "$output"
            return "${line#$'\x1e'}"
        fi
        output+="$line"$'\n'
    done
    fail "the reader stopped"
}

# start_dbus_session: a session bus alone.
start_dbus_session() {
    mkdir -p -m 700 "$WORK/runtime"
    export XDG_RUNTIME_DIR="$WORK/runtime"
    local out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$out")
    SESSION_BUS_PID=$(sed -n 2p <<<"$out")
    [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "no D-Bus session"
}

# start_session_bus: after start_xvfb, a session bus with the accessibility
# bus on it. The accessibility bus's launcher and everything it starts form
# one process group, stopped together.
start_session_bus() {
    start_dbus_session
    setsid /usr/libexec/at-spi-bus-launcher --launch-immediately >"$WORK/launcher.log" 2>&1 &
    LAUNCHER_PID=$!
    bus_up() {
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1
    }
    wait_until 20 bus_up || fail "the accessibility bus did not start"
    # The reader, with Debian's Python and its GObject bindings.
    rm -f "$WORK/atspi.in" "$WORK/atspi.out"
    mkfifo "$WORK/atspi.in" "$WORK/atspi.out"
    /usr/bin/python3 "$ATSPI_TREE" serve <"$WORK/atspi.in" >"$WORK/atspi.out" 2>>"$WORK/atspi.log" &
    SERVER_PID=$!
    exec 7>"$WORK/atspi.in" 8<"$WORK/atspi.out"
}

# start_reader: a reader that listens to every event, as a screen reader does.
start_reader() {
    /usr/bin/python3 "$ATSPI_TREE" listen 2>>"$WORK/atspi.log" &
    READER_PID=$!
}
