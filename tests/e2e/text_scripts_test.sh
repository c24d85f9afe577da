# Text in many scripts in the real window: summaries and author names in
# CJK, Cyrillic and Greek with emoji above U+FFFF are drawn; an emoji typed
# into the search field finds its row, and copying the field's text gives
# the emoji back. Set LORVEX_E2E_SHOTS to a directory to keep a screenshot.
source "$(dirname "$0")/lib.sh"
start_xvfb

repo="$WORK/repo"
"${GIT_ENV[@]}" git init -q -b main "$repo"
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

start_app "$repo"
window=$(wait_for_window)
xdotool mousemove --window "$window" 400 700
sleep 1

# Rows start below the toolbar (28) and the panel margin (8), 20 points
# each; a row's top pixels show its background, never text.
row_top() { echo $((36 + 20 * $1 + 1)); }
pixel() {
    import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'
}
selected=$(pixel 600 "$(row_top 0)")
base=$(pixel 600 "$(row_top 3)")
[ "$selected" != "$base" ] || fail "row 0 does not look selected ($selected)"

[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window root "$LORVEX_E2E_SHOTS/text_scripts.png"

# Typing moves the focus into the search field: the rocket finds row 3.
# A loaded machine may take a while to open the fonts for new characters.
xdotool type --delay 100 "🚀"
for _ in $(seq 100); do
    [ "$(pixel 600 "$(row_top 3)")" = "$selected" ] && break
    sleep 0.1
done
[ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window root "$LORVEX_E2E_SHOTS/text_scripts_search.png"
[ "$(pixel 600 "$(row_top 3)")" = "$selected" ] || fail "row 3 is not selected after searching for the rocket"
[ "$(pixel 600 "$(row_top 0)")" = "$base" ] || fail "row 0 still looks selected after the search"

# Select all and copy: the clipboard gets the emoji, not its stand-in.
xdotool key ctrl+a
sleep 0.3
xdotool key ctrl+c
clipboard=
for _ in $(seq 50); do
    clipboard=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    [ "$clipboard" = "🚀" ] && break
    sleep 0.2
done
[ "$clipboard" = "🚀" ] || fail "clipboard after copying the search text: '$clipboard'"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
