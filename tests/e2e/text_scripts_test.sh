# Text in many scripts in the real window: summaries and author names in
# CJK, Cyrillic and Greek with emoji above U+FFFF, and a character no font
# has, are drawn without upsetting the program; the first rows are checked
# by eye on the screenshot (set LORVEX_E2E_SHOTS to a directory to keep it).
# Typing, pasting and copying emoji are tested headless: xdotool types an
# emoji by remapping a key for a moment, which a loaded machine now and then
# loses.
source "$(dirname "$0")/lib.sh"
start_xvfb

repo="$WORK/repo"
init_repo "$repo"
commit() {  # commit AUTHOR SUMMARY
    echo "$2" >> "$repo/file.txt"
    "${GIT_ENV[@]}" git -C "$repo" add -A
    "${GIT_ENV[@]}" GIT_AUTHOR_NAME="$1" git -C "$repo" commit -q -m "$2"
}
commit "Ada Lovelace" "Initial commit"
commit "王小明" "修复内存泄漏 🐛"
commit "Иван Петров" "Исправить ошибку 🚀"
commit "Γιώργος Παπαδόπουλος" "Διόρθωση σφάλματος 🔥"
commit "山田太郎" "日本語のテスト 한국어 테스트"
commit "🦀 Ferris" "Emoji 🐛🔥🔍 and a character no font has: $(printf '\xf4\x8f\xbf\xbd')"
# Pairs of summaries of the same length in one script: glyphs drawn as boxes
# (or as one fallback glyph) would make both rows of a pair look the same.
commit "Ada Lovelace" "Ωμέγα"
commit "Ada Lovelace" "Λάμδα"
commit "Ada Lovelace" "Жизнь"
commit "Ada Lovelace" "Фраза"
commit "Ada Lovelace" "漢字漢字"
commit "Ada Lovelace" "日本語文"
commit "Ada Lovelace" "🐛🔥"
commit "Ada Lovelace" "🚀🦀"
commit "Ada Lovelace" "Latest"

start_app "$repo"
window=$(wait_for_window)
xdotool mousemove --window "$window" 400 700
wait_until 20 pixel_is 600 "$((36 + 1))" "$SELECTED_TINT" || true

# Rows start below the toolbar (28) and the panel margin (8), 20 points
# each; a row's top pixels show its background, never text.
row_top() { echo $((36 + 20 * $1 + 1)); }
selected=$(pixel 600 "$(row_top 0)")
base=$(pixel 600 "$(row_top 3)")
[ "$selected" != "$base" ] || fail "row 0 does not look selected ($selected)"
# The rows with CJK, Greek and Cyrillic summaries and emoji carry ink: some
# pixel of each row's text band differs from its background.
ink() {
    local y=$((36 + 20 * $1 + 10))
    import -window "$window" -crop "400x8+60+$((y - 4))" -depth 8 txt:- | tail -n +2 |
        grep -o '#[0-9A-F]\{6\}' | sort -u | wc -l
}
has_ink() { [ "$(ink "$1")" -gt 3 ]; }
for row in 10 11 12 13; do
    wait_until 10 has_ink "$row" || fail "row $row shows no text ($(ink "$row") colours)"
done
# The summary band of a row (the graph's lane at the left left out).
summary_band() {
    import -window "$window" -crop "200x16+40+$((36 + 20 * $1 + 2))" -depth 8 txt:- | tail -n +2 | md5sum
}
for pair in "1 2" "3 4" "5 6" "7 8"; do
    set -- $pair
    [ "$(summary_band "$1")" != "$(summary_band "$2")" ] ||
        fail "rows $1 and $2 look the same: their glyphs are drawn as boxes"
done

[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window root "$LORVEX_E2E_SHOTS/text_scripts.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
