# Start-up failures: a path outside any repository, and no display at all.
source "$(dirname "$0")/lib.sh"
start_xvfb
mkdir -p "$WORK/outside/plain"

# Outside every repository, relative path kept as typed; no window is ever mapped.
start_app "$WORK/outside" plain
wait_for_exit
status=$EXIT_STATUS
[ "$status" = 1 ] || fail "status for a path outside a repository: $status"
[ "$(cat "$WORK/stderr")" = "Not a git repository: plain" ] || fail "message: $(cat "$WORK/stderr")"
[ ! -s "$WORK/stdout" ] || fail "standard output is not empty"
[ -z "$(xdotool search --name lorvex 2>/dev/null || true)" ] || fail "a window was mapped"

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
