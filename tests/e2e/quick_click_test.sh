# A quick click (press and release in one batch, as a touchpad tap sends)
# on a row near the bottom of the list takes its whole effect with no
# further input: the diff panel shows that commit and the row is centred.
source "$(dirname "$0")/lib.sh"
start_xvfb
repo="$WORK/repo"
init_repo "$repo"
# 60 commits in one go, each adding a line to file.txt.
for i in $(seq 60); do
    content=$(seq -f "line %g" 1 "$i")
    message="Commit number $i"
    echo "commit refs/heads/main"
    echo "committer Ada Lovelace <ada@example.com> $((1700000000 + i * 60)) +0000"
    echo "data ${#message}"
    echo "$message"
    echo "M 100644 inline file.txt"
    echo "data $(( ${#content} + 1 ))"
    echo "$content"
done | "${GIT_ENV[@]}" git -C "$repo" fast-import --quiet
"${GIT_ENV[@]}" git -C "$repo" reset -q --hard main

start_app "$repo"
window=$(wait_for_window)

# Rows start at y = 36, 20 points each; the list shows y = 36 to 492 above
# the diff panel (300 high), whose text lies below y = 505.
shot="$WORK/shot.png"
region() { convert "$shot" -crop 1180x280+10+510 +repage rgb:- | md5sum | cut -d' ' -f1; }
shot_pixel() { convert "$shot" -format "%[fx:int(255*p{$1,$2}.r+0.5)] %[fx:int(255*p{$1,$2}.g+0.5)] %[fx:int(255*p{$1,$2}.b+0.5)]" info:; }
near() {  # near "r g b" "r g b": every channel within 3
    local a=($1) b=($2) c
    for c in 0 1 2; do
        local d=$(( a[c] - b[c] ))
        [ "${d#-}" -le 3 ] || return 1
    done
}
selected="111 94 146"   # the selection tint over the panel background
hovered="76 65 103"     # the hover tint over it

# The pointer rests on row 20 first: a tap comes where the pointer is.
point_at 600 446
import -window "$window" "$shot"
diff_before=$(region)
xdotool click 1   # row 20
expected=$("${GIT_ENV[@]}" git -C "$repo" rev-parse HEAD~20)
centred() {
    import -window "$window" "$shot" 2>/dev/null || return 1
    near "$(shot_pixel 600 264)" "$selected"
}
wait_until 15 centred || fail "the clicked row is not centred: ($(shot_pixel 600 264)) at the list's middle"
sleep 1
import -window "$window" "$shot"
near "$(shot_pixel 600 264)" "$selected" || fail "the centred row lost its selection tint"
# The row now under the pointer is another one, hovered, not selected.
near "$(shot_pixel 1000 446)" "$hovered" || fail "the row at the click's place: ($(shot_pixel 1000 446)), not a hovered row"
diff_after_click=$(region)
[ "$diff_after_click" != "$diff_before" ] || fail "the diff panel still shows the previous diff"
clipboard=$(timeout 5 xclip -o -selection clipboard || true)
[ "$clipboard" = "$expected" ] || fail "clipboard: '$clipboard', expected $expected (the click missed row 20)"

# Further input draws further frames: the diff panel must not change, as
# everything the click caused was drawn already.
xdotool mousemove 1500 950
sleep 1
import -window "$window" "$shot"
[ "$(region)" = "$diff_after_click" ] || fail "the diff panel changed only after further input"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && cp "$shot" "$LORVEX_E2E_SHOTS/quick_click.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
