# A Wayland output smaller than the window (weston on Xvfb, 1024×600, with
# its 32-pixel panel at the top): the whole window is on screen, its title
# bar below the panel and its bottom edge on the output's last row.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"

trap 'stop_weston; cleanup' EXIT
start_weston 1024 600 small
# Weston draws its pointer into the output: kept out of the measured column.
xdotool mousemove --window "$output" 900 500

# rows: the first and the last row of the program's panel fill (#1E1E2E)
# down column 600 of the output.
rows() {
    import -window "$output" -crop 1x600+600+0 -depth 8 txt:- 2>/dev/null | awk '
        /^#/ { next }
        $3 == "#1E1E2E" { split($1, at, "[,:]"); if (first == "") first = at[2]; last = at[2] }
        END { print first, last }'
}
# The panel ends at row 32, the title bar takes the next 24 rows, and the
# window's content reaches the output's last row.
placed() { [ "$(rows)" = "56 599" ]; }

start_app "$WORK/repo"
wait_until 30 placed || fail "the program's rows run from '$(rows)', not from 56 to 599"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$output" "$LORVEX_E2E_SHOTS/small_wayland_output.png"
[ -z "$(xdotool search --pid "$APP_PID" 2>/dev/null || true)" ] || fail "the program opened an X11 window"
kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ ! -s "$WORK/stderr" ] || fail "standard error is not empty"
echo "ok"
