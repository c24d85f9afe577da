# The native Wayland window, under weston (its X11 backend on Xvfb) at scale
# 1 and 2: with both DISPLAY and WAYLAND_DISPLAY set the window is a Wayland
# window, not an X11 one; its rows are points times the scale in pixels; a
# click copies the row's id to the Wayland clipboard; standard error stays
# empty; an idle window sleeps; the end of the session closes it normally.
source "$(dirname "$0")/lib.sh"
start_xvfb 2600x1800x24
make_repo "$WORK/repo"
mapfile -t ids < <(git -C "$WORK/repo" log --format=%H)

trap 'stop_weston; cleanup' EXIT

px() { awk -v p="$1" -v s="$scale" 'BEGIN { printf "%d", p * s + 0.5 }'; }
selected_band() { runs "$output" "$(px 640)" below-fill | awk -v min="$(px 10)" '$2 >= min { print; exit }'; }
band_is() { [ "$(selected_band)" = "$1" ]; }
wayland_clipboard() { timeout 5 env -u DISPLAY wl-paste --no-newline 2>/dev/null || true; }
clipboard_is() { [ "$(wayland_clipboard)" = "$1" ]; }

for scale in 1 2; do
    start_weston 1280 860 "lorvex-e2e-$scale" --scale="$scale"
    # Weston draws its pointer into the output: kept out of the measured column.
    xdotool mousemove --window "$output" "$(px 300)" "$(px 500)"
    start_app "$WORK/repo"
    wait_until 30 eval '[ -n "$(selected_band)" ]' ||
        fail "at scale $scale no window in weston's output (X11 windows of the program: $(xdotool search --pid "$APP_PID" 2>/dev/null | tr '\n' ' '))"
    [ -z "$(xdotool search --pid "$APP_PID" 2>/dev/null; xdotool search --name lorvex 2>/dev/null)" ] ||
        fail "at scale $scale the program opened an X11 window"
    read -r top height <<<"$(selected_band)"
    [ "$height" = "$(px 20)" ] || fail "at scale $scale the selected row is $height pixels high"
    [ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$output" "$LORVEX_E2E_SHOTS/wayland_$scale.png"

    ticks=$(idle_ticks)
    [ "$ticks" -le 5 ] || fail "at scale $scale the idle window used $ticks ticks in 3 s"

    # The pointer over row 1, out of the measured column. Weston hands the
    # window's surface the pointer a moment later: once the row shows its
    # hover tint (it and the selected row 0 make one band) a click lands.
    xdotool mousemove --window "$output" "$(px 300)" $((top + $(px 30)))
    wait_until 10 band_is "$top $(px 40)" ||
        fail "at scale $scale row 1 shows no hover: the band is '$(selected_band)'"
    xdotool click 1
    wait_until 10 clipboard_is "${ids[1]}" || fail "at scale $scale the click copied '$(wayland_clipboard)'"
    xdotool mousemove --window "$output" "$(px 300)" $((top + $(px 300)))
    wait_until 10 band_is "$((top + $(px 20))) $(px 20)" ||
        fail "at scale $scale after the click the selected band is '$(selected_band)'"
    [ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$output" "$LORVEX_E2E_SHOTS/wayland_${scale}_clicked.png"

    kill -TERM "$APP_PID"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "at scale $scale exit status $EXIT_STATUS"
    [ ! -s "$WORK/stderr" ] || fail "at scale $scale standard error is not empty"
    unset XDG_RUNTIME_DIR WAYLAND_DISPLAY
    stop_weston
done
echo "ok"
