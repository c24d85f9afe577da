# What the window shows of the translucent colours and of the grey strokes
# (separators, the options popup's outline): each pixel read from a
# screenshot is the premultiplied colour composed over the panel background
# (source + background × (1 − alpha)), within 3 per channel.
source "$(dirname "$0")/lib.sh"
start_xvfb

# Two branches merged into main, so that the graph has three lane colours;
# a staged and an unstaged change give both pseudo rows.
repo="$WORK/repo"
init_repo "$repo"
n=0
commit() {
    echo "$1" >> "$repo/$2"
    "${GIT_ENV[@]}" git -C "$repo" add -A
    n=$((n + 1))
    local date="@$((1700000000 + n * 60)) +0000"
    "${GIT_ENV[@]}" GIT_AUTHOR_DATE="$date" GIT_COMMITTER_DATE="$date" git -C "$repo" commit -q -m "$1"
}
merge() {
    n=$((n + 1))
    local date="@$((1700000000 + n * 60)) +0000"
    "${GIT_ENV[@]}" GIT_AUTHOR_DATE="$date" GIT_COMMITTER_DATE="$date" git -C "$repo" merge -q --no-ff "$1" -m "Merge $1"
}
commit "Base" a.txt
commit "Second" a.txt
"${GIT_ENV[@]}" git -C "$repo" checkout -q -b feature
commit "Feature one" f.txt
commit "Feature two" f.txt
"${GIT_ENV[@]}" git -C "$repo" checkout -q main
commit "Main work" b.txt
merge feature
"${GIT_ENV[@]}" git -C "$repo" checkout -q -b topic HEAD~1
commit "Topic work" t.txt
"${GIT_ENV[@]}" git -C "$repo" checkout -q main
merge topic
commit "After merge" b.txt
echo staged >> "$repo/b.txt"
"${GIT_ENV[@]}" git -C "$repo" add b.txt
echo unstaged >> "$repo/a.txt"

# Rows: 0 working tree, 1 index, 2 After merge, 3 Merge topic, 4 Topic work
# (badge topic), 5 Merge feature, 6 Main work, 7 Feature two, 8 Feature one,
# 9 Second, 10 Base. Row i spans y = 36 + 20 i to 56 + 20 i; lane l has its
# centre at x = 14 + 12 l (lane 0 purple, 1 teal, 2 yellow).
# name x y (points), then the premultiplied colour r g b a painted there
cases="selected-row 600 106 86 69 107 40
hovered-row 600 146 47 36 59 12
working-tree-row 600 46 71 37 46 18
index-row 600 66 46 66 44 18
straight-lane-0 14 233 149 121 182 128
crossing-lane-1 20 161 126 193 182 179
crossing-lane-2 26 221 213 193 149 179
topic-badge 54 126 36 49 35 200"
# The separators' grey: the diff panel's dragged edge, the line below it and
# the divider left of the file list.
stroke_cases="panel-edge 600 500 60 60 60 255
diff-separator 600 510 60 60 60 255
file-list-divider 991 600 60 60 60 255"
# With the pointer on the band at the diff panel's top: the options popup's
# outline, left and top.
popup_cases="popup-left-edge 4 525 60 60 60 255
popup-top-edge 150 508 60 60 60 255"
background=(30 30 46)

shot="$WORK/shot.png"
mismatches() {
    import -window "$window" "$shot" 2>/dev/null || return 1
    local got out="" i=0 c
    mapfile -t got < <(convert "$shot" -format "$format" info:)
    for i in "${!names[@]}"; do
        local g=(${got[$i]:-}) w=(${wants[$i]})
        for c in 0 1 2; do
            local diff=$(( ${g[$c]:-999} - ${w[$c]} ))
            if [ "${diff#-}" -gt 3 ]; then
                out+="${names[$i]}: got (${g[*]:-}), want (${w[*]}); "
                break
            fi
        done
    done
    MISMATCHES=$out
    [ -z "$out" ]
}

# check_points CASES: waits until every point of the table shows its colour.
# The blends wanted, and one ImageMagick call that reads every point.
check_points() {
    names=() wants=() format=""
    local name x y r g b a
    while read -r name x y r g b a; do
        names+=("$name ($x,$y) at $dpi dpi")
        wants+=("$(awk -v r="$r" -v g="$g" -v b="$b" -v a="$a" -v br="${background[0]}" -v bg="${background[1]}" \
            -v bb="${background[2]}" 'BEGIN { k = (255 - a) / 255; printf "%d %d %d", r + br * k + 0.5, g + bg * k + 0.5, b + bb * k + 0.5 }')")
        x=$(px "$x")
        y=$(px "$y")
        format+="%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)]\n"
    done <<< "$1"
    MISMATCHES=
    wait_until 10 mismatches || fail "colours on screen: $MISMATCHES"
}

# Points become pixels at the desktop's scale (Xft.dpi / 96); a shape's
# coordinates are taken at the middle of their pixel, where lines are centred.
run_at() {
    local dpi=$1 scale
    scale=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
    px() { awk -v p="$1" -v s="$scale" 'BEGIN { printf "%d", (p + 0.5) * s }'; }
    echo "Xft.dpi: $dpi" | xrdb -merge
    start_app "$repo"
    window=$(wait_for_window)
    point_at "$(px 600)" "$(px 106)"
    xdotool click 1                                                        # selects row 3
    xdotool mousemove --window "$window" "$(px 600)" "$(px 146)"           # hovers row 5

    check_points "$cases"
    [ -n "${LORVEX_E2E_SHOTS:-}" ] && cp "$shot" "$LORVEX_E2E_SHOTS/painted_colours_$dpi.png"
    # A line one point wide covers whole pixels only where a point is a pixel.
    if [ "$dpi" = 96 ]; then
        check_points "$stroke_cases"
        xdotool mousemove --window "$window" "$(px 600)" "$(px 520)"
        check_points "$popup_cases"
        [ -n "${LORVEX_E2E_SHOTS:-}" ] && cp "$shot" "$LORVEX_E2E_SHOTS/painted_colours_popup_$dpi.png"
    fi
    "$CLOSE_WINDOW" "$window"
    wait_for_exit
    [ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS at $dpi dpi"
}

for dpi in 96 144; do
    run_at "$dpi"
done
echo "ok"
