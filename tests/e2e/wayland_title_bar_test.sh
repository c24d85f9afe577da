# The Wayland window's title bar, under weston (its X11 backend on Xvfb),
# which draws no decorations of its own: directly above the program's first
# row stands a band of one colour, other than the program's, as wide as the
# window, holding light title text.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"

trap 'stop_weston; cleanup' EXIT
start_weston 1280 860 title
# Weston draws its pointer into the output: kept away from the window's top.
xdotool mousemove --window "$output" 1250 840

# The output's pixels, once, as "x y #RRGGBB red+green+blue" lines.
shoot() {
    import -window "$output" -crop 1280x300+0+0 -depth 8 txt:- 2>/dev/null |
        awk -F'[,:() ]+' '/^#/ { next } { print $1, $2, $6, $3 + $4 + $5 }' >"$WORK/pixels"
}
# first_fill X: the first row of the program's panel fill (#1E1E2E) down
# column X, below weston's own panel.
first_fill() { awk -v x="$1" '$1 == x && $3 == "#1E1E2E" { print $2; exit }' "$WORK/pixels"; }
# column_above X Y: the colours of column X in the rows above Y, nearest
# first, as "colour count" runs.
column_above() {
    awk -v x="$1" -v y="$2" '$1 == x && $2 < y { c[$2] = $3 }
        END { for (r = y - 1; r >= 0; r--) { if (c[r] != prev && n) { print prev, n; n = 0 } prev = c[r]; n++ } print prev, n }' "$WORK/pixels"
}
# column_fill X: the same, read from the screen (one column: cheap to repeat).
column_fill() {
    import -window "$output" -crop "1x300+$1+0" -depth 8 txt:- 2>/dev/null |
        awk -F'[,:() ]+' '$6 == "#1E1E2E" { print $2; exit }'
}
window_drawn() {
    top=$(column_fill 200)
    [ -n "$top" ] && [ "$top" -gt 30 ] && [ "$(column_fill 900)" = "$top" ]
}

start_app "$WORK/repo"
wait_until 30 window_drawn || fail "no window in weston's output"
# Drawn in full once its first row shows selected; then one look at it all.
window=$output
wait_until 10 pixel_is 600 $((top + 46)) "$SELECTED_TINT" || fail "the window shows no selected row"
shoot
[ "$(first_fill 200)" = "$top" ] || fail "the window moved from row $top to $(first_fill 200)"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$output" "$LORVEX_E2E_SHOTS/wayland_title_bar.png"
[ -z "$(xdotool search --pid "$APP_PID" 2>/dev/null || true)" ] || fail "the program opened an X11 window"

# The band: the same run of one colour right above the first row, at least
# 12 rows high (weston's panel may cover the bar's top), in a column at the
# window's left and one to the right.
read -r colour height <<<"$(column_above 200 "$top" | head -n1)"
[ "$colour" != "#1E1E2E" ] && [ "$height" -ge 12 ] ||
    fail "above row $top: $(column_above 200 "$top" | head -n3 | tr '\n' ' ')"
[ "$(column_above 900 "$top" | head -n1)" = "$colour $height" ] ||
    fail "the band differs across the window: '$colour $height' and '$(column_above 900 "$top" | head -n1)'"
bar_top=$((top - height))

# As wide as the window: the columns where row $top has the program's fill
# show the band's colour in the bar's lowest row, bar the buttons' spots.
read -r left right <<<"$(awk -v y="$top" '$2 == y && $3 == "#1E1E2E" { if (l == "") l = $1; r = $1 } END { print l, r }' "$WORK/pixels")"
[ $((right - left)) -gt 1000 ] || fail "the window's first row runs from $left to $right"
same=$(awk -v y=$((top - 1)) -v l="$left" -v r="$right" -v c="$colour" \
    '$2 == y && $1 >= l && $1 <= r && $3 == c { n++ } END { print n + 0 }' "$WORK/pixels")
[ "$same" -ge $(((right - left) * 8 / 10)) ] ||
    fail "the bar's last row has its colour in $same of $((right - left + 1)) columns"

# Title text: light pixels in the bar, not in the rows of weston above it.
light=$(awk -v t="$bar_top" -v b="$top" -v l="$left" -v r="$right" '
    $2 >= t && $2 < b && $1 >= l && $1 <= r {
        if ($4 > 600) n++
    } END { print n + 0 }' "$WORK/pixels")
[ "$light" -gt 100 ] || fail "the bar holds $light light pixels: no title"

kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ ! -s "$WORK/stderr" ] || fail "standard error is not empty"
echo "ok"
