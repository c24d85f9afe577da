# The settings file: its directory is made at start-up under the data
# directory, a file holding the values a run ends with is left untouched,
# and the toolkit never writes an ini file of its own.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"

# HOME decides when XDG_DATA_HOME is empty.
start_app "$WORK/repo"
window=$(wait_for_window)
[ -d "$WORK/home/.local/share/lorvex" ] || fail "settings directory not made under HOME"
"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status"

# An absolute XDG_DATA_HOME wins; the file there, in another layout and with
# a key the program does not use, survives a run unchanged.
mkdir -p "$WORK/data/lorvex"
printf '{"other": "kept",\n "diff_context":"3", "diff_ignore_ws":"false",\n "diff_panel_height":"300.0", "file_list_width":"200.0"}' \
    > "$WORK/data/lorvex/settings"
cp "$WORK/data/lorvex/settings" "$WORK/expected"
APP_XDG_DATA_HOME="$WORK/data" start_app "$WORK/repo"
window=$(wait_for_window)
"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status"
cmp -s "$WORK/data/lorvex/settings" "$WORK/expected" || fail "settings file rewritten"
[ "$(ls -A "$WORK/data/lorvex")" = settings ] || fail "stray files: $(ls -A "$WORK/data/lorvex")"

found=$(find "$WORK" -name 'imgui*.ini')
[ -z "$found" ] || fail "toolkit ini written: $found"
echo "ok"
