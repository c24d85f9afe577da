# Summaries with emoji variation selectors (U+FE0F, whose glyph has no
# outline), ZWJ sequences, tag characters and stacks of combining marks: the
# window draws them, stays alive through a click on every row, each row's
# text band carries ink, and the repository is left as it was. Set
# LORVEX_E2E_SHOTS to a directory to keep the screenshot.
source "$(dirname "$0")/lib.sh"
start_xvfb

repo="$WORK/repo"
init_repo "$repo"
count=0
commit() {  # commit AUTHOR SUMMARY
    count=$((count + 1))
    echo "$2" >> "$repo/file.txt"
    "${GIT_ENV[@]}" git -C "$repo" add -A
    "${GIT_ENV[@]}" GIT_AUTHOR_NAME="$1" git -C "$repo" commit -q -m "$2"
}
u() { printf "$@"; }
commit "Ada Lovelace" "Initial commit"
commit "Ana ❤️" "Thanks ❤️"
commit "Ada Lovelace" "✔️ done"
commit "Ada Lovelace" "⚠️ warning"
commit "Ada Lovelace" "Keycap 1️⃣ and text style ☺︎ and ✈️"
commit "Ada Lovelace" "Family 👨‍👩‍👧 and flag 🏳️‍🌈 joined by ZWJ"
commit "Ada Lovelace" "Scotland $(u '\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3\xf3\xa0\x81\xb4\xf3\xa0\x81\xbf') tag characters"
commit "Ada Lovelace" "Combining: e$(u '\xcc\x81\xcc\x82\xcc\x83\xcc\x84') z̷̢̛a̶̡͝l̸̢̛g̴̨̛o̵̡͠ and a$(u '\xe2\x83\x9d') enclosed"
commit "Ada Lovelace" "Selectors alone: $(u '\xef\xb8\x8f\xef\xb8\x8e\xf3\xa0\x84\x80') after nothing"

# The program only reads the repository: every file under .git is the same afterwards.
git_files() { (cd "$repo/.git" && find . -type f -print0 | sort -z | xargs -0 sha1sum); }
before=$(git_files)

start_app "$repo"
window=$(wait_for_window)
xdotool mousemove --window "$window" 400 700

alive() { kill -0 "$APP_PID" 2>/dev/null || fail "the program died"; }
# import waits for ever on a window whose program died: it gets a limit.
ink() {
    local y
    y=$(row_y "$1")
    timeout 20 import -window "$window" -crop "300x8+60+$((y - 4))" -depth 8 txt:- | tail -n +2 |
        grep -o '#[0-9A-F]\{6\}' | sort -u | wc -l
}
has_ink() { alive && [ "$(ink "$1")" -gt 3 ]; }

# The glyphs arrive with the rebuild after the first frame: wait for them.
for ((row = 0; row < count; row++)); do
    wait_until 10 has_ink "$row" || { alive; fail "row $row shows no text ($(ink "$row") colours)"; }
done
for ((row = 0; row < count; row++)); do
    xdotool mousemove --window "$window" 400 "$(row_y "$row")" click 1
    sleep 0.3
    alive
done
# The diff panel of the last clicked row draws its message too.
sleep 1
alive
[ -n "${LORVEX_E2E_SHOTS:-}" ] && timeout 20 import -window root "$LORVEX_E2E_SHOTS/emoji_selectors.png"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
[ "$(git_files)" = "$before" ] || fail "the repository changed under the program"
echo "ok"
