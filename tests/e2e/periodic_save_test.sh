# The settings are saved at the first frame drawn after more than 30 s: a
# panel height changed by a drag is not written while frames are drawn in
# the first 30 s, nor by a window left idle past them, and is written at
# the next frame, which a pointer move brings.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"
settings="$WORK/home/.local/share/lorvex/settings"

# The values the program starts with, in a layout of its own: the file stays
# as it is until a value changes.
mkdir -p "$(dirname "$settings")"
printf '{"diff_context":"3", "diff_ignore_ws":"false",\n "diff_panel_height":"300.0", "file_list_width":"200.0"}' \
    > "$settings"
cp "$settings" "$WORK/before"
unchanged() { cmp -s "$settings" "$WORK/before"; }
now_ms() { date +%s%3N; }
stored_height() { sed -n 's/.*"diff_panel_height": *"\([^"]*\)".*/\1/p' "$settings" 2>/dev/null; }
height_saved() { awk -v v="$(stored_height)" 'BEGIN { exit !(v > 359.99 && v < 360.01) }'; }

# The program's 30 s count from a moment between its start and its window.
started=$(now_ms)
start_app "$WORK/repo"
window=$(wait_for_window)
shown=$(now_ms)
wait_for_frame

# The diff panel's edge, 300 points above the bottom, dragged 60 points up.
edge=500
edge_at() { runs "$window" 700 | awk -v y="$1" '$1 >= y - 1 && $1 <= y + 1 { found = 1 } END { exit !found }'; }
wait_until 10 edge_at "$edge" || fail "no panel edge at $edge: $(runs "$window" 700 | tr '\n' ' ')"
xdotool mousemove --window "$window" 300 $((edge + 2))
sleep 0.2
xdotool mousedown 1
for step in 1 2 3 4; do
    sleep 0.1
    xdotool mousemove --window "$window" 300 $((edge + 2 - 15 * step))
done
sleep 0.2
xdotool mouseup 1
wait_until 10 edge_at $((edge - 60)) || fail "the edge did not move: $(runs "$window" 700 | tr '\n' ' ')"

# Frames, each shown by a row's hover tint, until 28 s after the start: the
# file stays as it was.
frames=0
while [ $(($(now_ms) - started)) -lt 28000 ]; do
    unchanged || fail "settings written $(($(now_ms) - started)) ms after the start, before 30 s"
    point_at 600 "$(row_y $((1 + frames % 2)))"
    frames=$((frames + 1))
done
unchanged || fail "settings written before 30 s"
[ "$frames" -ge 10 ] || fail "only $frames frames drawn in the first 28 s"

# Idle past 30 s after the window showed: no frame, no save.
while [ $(($(now_ms) - shown)) -lt 32000 ]; do
    unchanged || fail "settings written by an idle window $(($(now_ms) - shown)) ms after it showed"
    sleep 0.5
done
unchanged || fail "settings written by an idle window"

# A frame: the save comes with it (the pointer moves to the other row).
point_at 600 "$(row_y $((1 + frames % 2)))"
wait_until 10 height_saved || fail "no save at the first frame after 30 s: '$(stored_height)'"
"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
height_saved || fail "the stored panel height is '$(stored_height)'"
[ ! -s "$WORK/stderr" ] || fail "standard error is not empty"
echo "ok"
