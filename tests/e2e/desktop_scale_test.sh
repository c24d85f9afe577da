# The desktop's scale on X11 (Xft.dpi at 192 and at 144): the window, the
# rows and the panel edge are points times the scale in pixels, a click on a
# row copies that row's id, a drag moves the panel edge by the pointer's
# distance, the stored panel height is in points, and an idle window sleeps.
source "$(dirname "$0")/lib.sh"
start_xvfb 2600x1700x24
# An X11-only desktop where the Wayland client library would complain about
# the missing runtime directory: a normal start still prints nothing.
unset XDG_RUNTIME_DIR
make_repo "$WORK/repo"
mapfile -t ids < <(git -C "$WORK/repo" log --format=%H)
settings="$WORK/home/.local/share/lorvex/settings"

# px POINTS: the length in whole pixels at the current scale.
px() { awk -v p="$1" -v s="$scale" 'BEGIN { printf "%d", p * s + 0.5 }'; }

shot() { [ -z "${LORVEX_E2E_SHOTS:-}" ] || import -window "$window" "$LORVEX_E2E_SHOTS/$1.png"; }
# The selected row: the first run at least half a row high.
selected_band() { runs "$window" "$column" | awk -v min="$(px 10)" '$2 >= min { print; exit }'; }
band_is() { [ "$(selected_band)" = "$1" ]; }
clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }

for dpi in 192 144; do
    scale=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
    echo "Xft.dpi: $dpi" | xrdb -merge
    rm -f "$settings"
    start_app "$WORK/repo"
    window=$(wait_for_window)
    column=$(px 700)  # right of the summaries, left of the short hashes

    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = "$(px 1200)" ] && [ "$HEIGHT" = "$(px 800)" ] ||
        fail "at $dpi dpi the window is ${WIDTH}x$HEIGHT"

    # Row 0 starts selected; its band is one row high in pixels.
    xdotool mousemove --window "$window" "$(px 300)" "$(px 400)"
    # Before its first frame the window is all black: wait for the drawn rows.
    row_drawn() { local band; band=$(selected_band); [ -n "$band" ] && [ "${band#* }" = "$(px 20)" ]; }
    wait_until 30 row_drawn || fail "at $dpi dpi no selected row of $(px 20) pixels: $(selected_band)"
    read -r top height <<<"$(selected_band)"
    [ "$height" = "$(px 20)" ] || fail "at $dpi dpi the selected row is $height pixels high"
    shot "desktop_scale_$dpi"

    ticks=$(idle_ticks)
    [ "$ticks" -le 5 ] || fail "at $dpi dpi the idle window used $ticks ticks in 3 s"

    # A click in the middle of row 1 copies its id and selects it.
    xdotool mousemove --window "$window" "$(px 300)" $((top + $(px 30))) click 1
    wait_until 5 clipboard_is "${ids[1]}" ||
        fail "at $dpi dpi the click copied '$(timeout 2 xclip -o -selection clipboard || true)'"
    xdotool mousemove --window "$window" "$(px 300)" "$(px 400)"
    wait_until 10 band_is "$((top + $(px 20))) $(px 20)" ||
        fail "at $dpi dpi after the click the selected band is '$(selected_band)'"

    # The diff panel's edge, 300 points above the bottom, follows a drag of
    # 60 points upwards pixel for pixel.
    edge=$((HEIGHT - $(px 300)))
    edge_at() { runs "$window" "$column" | awk -v y="$1" -v d="$(px 1)" '$1 >= y - d && $1 <= y + d { found = 1 } END { exit !found }'; }
    edge_at "$edge" || fail "at $dpi dpi no panel edge at $edge: $(runs "$window" "$column" | tr '\n' ' ')"
    xdotool mousemove --window "$window" "$(px 300)" $((edge + $(px 2)))
    sleep 0.2
    xdotool mousedown 1
    for step in 1 2 3 4; do
        sleep 0.1
        xdotool mousemove --window "$window" "$(px 300)" $((edge + $(px 2) - $(px 60) * step / 4))
    done
    sleep 0.2
    xdotool mouseup 1
    xdotool mousemove --window "$window" "$(px 300)" "$(px 300)"
    wait_until 10 edge_at $((edge - $(px 60))) ||
        fail "at $dpi dpi the edge did not move to $((edge - $(px 60))): $(runs "$window" "$column" | tr '\n' ' ')"
    shot "desktop_scale_${dpi}_dragged"

    if [ "$dpi" = 192 ]; then
        # The desktop changes its scale while the program runs: the window
        # keeps its size in points, and so do the rows.
        echo "Xft.dpi: 144" | xrdb -merge
        scale=1.5
        size_is() { eval "$(xdotool getwindowgeometry --shell "$window")"; [ "${WIDTH}x$HEIGHT" = "$1" ]; }
        wait_until 10 size_is "$(px 1200)x$(px 800)" || fail "after the change to 144 dpi the window is ${WIDTH}x$HEIGHT"
        column=$(px 700)
        wait_until 10 eval '[ "$(selected_band | cut -d" " -f2)" = "$(px 20)" ]' ||
            fail "after the change to 144 dpi the selected band is '$(selected_band)'"
        shot "desktop_scale_192_to_144"
    fi

    "$CLOSE_WINDOW" "$window"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
    stored=$(sed -n 's/.*"diff_panel_height": *"\([^"]*\)".*/\1/p' "$settings")
    awk -v v="$stored" 'BEGIN { exit !(v > 359.99 && v < 360.01) }' ||
        fail "at $dpi dpi the stored panel height is '$stored'"
    [ ! -s "$WORK/stderr" ] || fail "at $dpi dpi standard error is not empty"
done

# At 240 dpi 1200x800 points are 3000x2000 pixels, more than the screen's
# 2600x1700: the window fits the screen instead.
echo "Xft.dpi: 240" | xrdb -merge
start_app "$WORK/repo"
window=$(wait_for_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "${WIDTH}x$HEIGHT" = 2600x1700 ] || fail "at 240 dpi the window is ${WIDTH}x$HEIGHT"
"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
