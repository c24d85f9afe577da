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
    if [ -n "$SERVER_PID" ]; then exec 7>&- 8<&-; fi
    end_processes $SERVER_PID $READER_PID ${LAUNCHER_PID:+-$LAUNCHER_PID} $SESSION_BUS_PID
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
    # libatspi gives up on a call long before the reader's time is out.
    while IFS= read -r -t 60 line <&8; do
        if [[ $line == $'\x1e'* ]]; then
            printf '%s' "$output"
            return "${line#$'\x1e'}"
        fi
        output+="$line"$'\n'
    done
    fail "the reader stopped or did not answer '$*' within 60 s"
}

# start_dbus_session: a session bus alone, a child of the test. It starts
# no service on demand: a call to the accessibility bus before the test's
# launcher owns its name would otherwise start a second launcher, which
# takes the name and leaves the test holding one that has quit.
start_dbus_session() {
    mkdir -p -m 700 "$WORK/runtime"
    export XDG_RUNTIME_DIR="$WORK/runtime"
    cat >"$WORK/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    : >"$WORK/session-bus.address"
    dbus-daemon --config-file="$WORK/session-bus.conf" --nofork --print-address=3 \
        3>"$WORK/session-bus.address" </dev/null >/dev/null 2>"$WORK/session-bus.log" &
    SESSION_BUS_PID=$!
    wait_until 20 test -s "$WORK/session-bus.address" || fail "no D-Bus session: $(cat "$WORK/session-bus.log")"
    export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$WORK/session-bus.address")
}

# start_session_bus: after start_xvfb, a session bus with the accessibility
# bus on it. The accessibility bus's launcher and everything it starts form
# one process group of their own (job control on for that one command), to
# be stopped together.
start_session_bus() {
    start_dbus_session
    set -m
    /usr/libexec/at-spi-bus-launcher --launch-immediately </dev/null >"$WORK/launcher.log" 2>&1 &
    LAUNCHER_PID=$!
    set +m
    bus_up() {
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1
    }
    wait_until 20 bus_up || fail "the accessibility bus did not start: $(cat "$WORK/launcher.log")"
    local owner
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus 2>&1 | awk '{print $NF}')
    [ "$owner" = "$LAUNCHER_PID" ] ||
        fail "the accessibility bus is served by process '$owner', not by the launcher $LAUNCHER_PID"
    # The reader, with Debian's Python and its GObject bindings.
    rm -f "$WORK/atspi.in" "$WORK/atspi.out"
    mkfifo "$WORK/atspi.in" "$WORK/atspi.out"
    /usr/bin/python3 "$ATSPI_TREE" serve <"$WORK/atspi.in" >"$WORK/atspi.out" 2>>"$WORK/atspi.log" &
    SERVER_PID=$!
    exec 7>"$WORK/atspi.in" 8<"$WORK/atspi.out"
}

# start_reader: a reader that listens to every event, as a screen reader does.
start_reader() {
    /usr/bin/python3 "$ATSPI_TREE" listen </dev/null >/dev/null 2>>"$WORK/atspi.log" &
    READER_PID=$!
}
