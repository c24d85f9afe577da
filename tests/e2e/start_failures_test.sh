# Start-up failures: a path outside any repository, and no display at all.
source "$(dirname "$0")/lib.sh"
start_xvfb
mkdir -p "$WORK/outside/plain"

# Every window created on the display while the program runs is recorded:
# xev reports the root's children as they come and go. A property set on the
# root before and after marks the span of the run in its report.
stdbuf -oL xev -root -event substructure -event property >"$WORK/xev" 2>/dev/null &
XEV_PID=$!
trap 'kill "$XEV_PID" 2>/dev/null || true; cleanup' EXIT
marks() { grep -c "(LORVEX_TEST_MARK), time [0-9]*, state PropertyNewValue" "$WORK/xev" || true; }
# mark N: sets the mark until xev has reported it N times (xev may not be
# listening yet the first time).
mark() {
    for _ in $(seq 50); do
        xprop -root -f LORVEX_TEST_MARK 8s -set LORVEX_TEST_MARK "$1"
        wait_until 1 eval '[ "$(marks)" -ge '"$1"' ]' && return 0
    done
    fail "xev reports no property change"
}
mark 1

# Outside every repository, relative path kept as typed; no window is ever created.
start_app "$WORK/outside" plain
wait_for_exit
status=$EXIT_STATUS
[ "$status" = 1 ] || fail "status for a path outside a repository: $status"
[ "$(cat "$WORK/stderr")" = "Not a git repository: plain" ] || fail "message: $(cat "$WORK/stderr")"
[ ! -s "$WORK/stdout" ] || fail "standard output is not empty"
mark 2
! grep -q "CreateNotify\|MapNotify" "$WORK/xev" || fail "a window was created: $(grep -A2 CreateNotify "$WORK/xev")"

# A path that does not exist.
start_app "$WORK/outside" ./no/such/dir
wait_for_exit
[ "$EXIT_STATUS" = 1 ] || fail "status for a missing path"
[ "$(cat "$WORK/stderr")" = "Not a git repository: ./no/such/dir" ] || fail "message: $(cat "$WORK/stderr")"

# No display: the window system cannot start.
make_repo "$WORK/repo"
(cd "$WORK/repo" && exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$WORK/home" "$LORVEX" \
    >"$WORK/stdout" 2>"$WORK/stderr") &
APP_PID=$!
wait_for_exit
status=$EXIT_STATUS
[ "$status" = 1 ] || fail "status without a display: $status"
# The display libraries may log a line of their own before ours.
tail -n1 "$WORK/stderr" | grep -q '^Error: .\+' || fail "no error description: $(cat "$WORK/stderr")"
[ "$(grep -c '^Error: ' "$WORK/stderr")" = 1 ] || fail "more than one error line"
[ ! -s "$WORK/stdout" ] || fail "standard output is not empty"
echo "ok"
