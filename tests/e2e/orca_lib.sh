# Helpers for the tests with the screen reader Orca: Orca runs in the test's
# own D-Bus session (see accessibility_lib.sh) without a speech synthesiser;
# its debug log is the transcript, one "SPEECH OUTPUT: '...'" line for each
# phrase it would speak. Source after lib.sh and accessibility_lib.sh.

ORCA_LAUNCH="$(dirname "${BASH_SOURCE[0]}")/orca_launch.py"
ORCA_PID=
ORCA_LOG=
ORCA_MARK=0

stop_orca() {
    if [ -n "$ORCA_PID" ]; then
        kill "$ORCA_PID" 2>/dev/null || true
        # Its own process only: it leaves nothing else running.
        for _ in $(seq 50); do
            kill -0 "$ORCA_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$ORCA_PID" 2>/dev/null || true
        wait "$ORCA_PID" 2>/dev/null || true
    fi
    ORCA_PID=
}
trap 'stop_orca; cleanup; stop_session_bus' EXIT

# start_orca: after start_session_bus; returns once Orca listens.
start_orca() {
    mkdir -p "$WORK/orca-prefs"
    ORCA_LOG="$WORK/orca.log"
    GSETTINGS_BACKEND=memory /usr/bin/python3 "$ORCA_LAUNCH" --debug --debug-file "$ORCA_LOG" \
        --disable speech,braille --user-prefs "$WORK/orca-prefs" >"$WORK/orca.out" 2>&1 &
    ORCA_PID=$!
    orca_up() { grep -qs "Startup complete" "$ORCA_LOG"; }
    wait_until 60 orca_up || { cat "$WORK/orca.out" >&2; fail "Orca did not start"; }
}

# spoken: the phrases Orca spoke since the last orca_mark, one a line.
spoken() {
    tail -n "+$((ORCA_MARK + 1))" "$ORCA_LOG" | sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)'.*$/\1/p"
}
# orca_mark: later calls of spoken see only what comes after this point.
orca_mark() { ORCA_MARK=$(wc -l <"$ORCA_LOG"); }
# has_spoken PHRASE: Orca spoke a line holding the phrase (a fixed string).
has_spoken() { spoken | grep -qF -- "$1"; }
# orca_settled: Orca's log did not grow for half a second, so it handled
# what came before: on a loaded machine it can be seconds behind.
orca_settled() {
    local before
    before=$(wc -c <"$ORCA_LOG")
    sleep 0.5
    [ "$(wc -c <"$ORCA_LOG")" = "$before" ]
}
