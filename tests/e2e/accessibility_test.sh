# What assistive technologies read of the real window over the accessibility
# bus, and what they can do with it: a table of cases on one fixture, read
# and driven through libatspi in a D-Bus session of the test's own.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
start_xvfb
start_session_bus

repo="$WORK/repo"
init_repo "$repo"
printf 'line 1\nline 2\n' > "$repo/a.txt"
commit_all "$repo" "Add files"
printf 'line 1\nline two\n' > "$repo/a.txt"
seq 1 40 | sed 's/^/note /' > "$repo/b.txt"
commit_all "$repo" "Grow notes"
printf '  line 1\n  line two\n' > "$repo/a.txt"
commit_all "$repo" "Reindent a"
head=$("${GIT_ENV[@]}" git -C "$repo" rev-parse HEAD)
parent=$("${GIT_ENV[@]}" git -C "$repo" rev-parse HEAD~1)

# A tall diff panel: the whole diff of the last commit is laid out at once.
export APP_XDG_DATA_HOME="$WORK/data"
mkdir -p "$APP_XDG_DATA_HOME/lorvex"
printf '{\n    "diff_panel_height": "560.0",\n}\n' > "$APP_XDG_DATA_HOME/lorvex/settings"

start_app "$repo"
window=$(wait_for_window)
xdotool mousemove --window "$window" 600 100
# The application may be on the bus a moment before its window is.
wait_until 20 eval '[ -n "$(atspi names frame)" ]' || fail "lorvex's window is not on the accessibility bus"
[ -n "${LORVEX_E2E_SHOTS:-}" ] && atspi tree > "$LORVEX_E2E_SHOTS/accessibility_tree.txt"

header_is() { [ "$(atspi text label 'commit *')" = "commit $1" ]; }
first_diff_line_is() { [ "$(atspi diff-lines | head -n1)" = "$1" ]; }
diff_lines_are() { [ "$(atspi diff-lines)" = "$1" ]; }
# The changed-file rows: the list items but the commit list's selected row.
file_rows() { atspi names 'list item' | grep -v ', Ada Lovelace, '; }
has_state() { atspi states "$1" "$2" | tr ' ' '\n' | grep -qx "$3"; }
lacks_state() { ! has_state "$@"; }

case_frame_name() {
    [ "$(atspi names frame)" = "lorvex — repo" ]
}

case_header_follows_up_and_down() {
    header_is "$head" || return 1
    xdotool key --window "$window" Down
    wait_until 10 header_is "$parent" || return 1
    xdotool key --window "$window" Up
    wait_until 10 header_is "$head"
}

case_file_rows_of_selected_commit() {
    [ "$(file_rows)" = "a.txt +2 -2" ] || return 1
    xdotool key --window "$window" Down
    wait_until 10 header_is "$parent" || return 1
    [ "$(file_rows)" = $'a.txt +1 -1\nb.txt +40' ]
}

case_file_row_action_scrolls_the_diff() {
    # Still on the parent commit: its diff starts with the header.
    first_diff_line_is "commit $parent" || return 1
    atspi action 'list item' 'b.txt +40' || return 1
    wait_until 10 first_diff_line_is "diff --git a/b.txt b/b.txt" || return 1
    xdotool key --window "$window" Up
    wait_until 10 header_is "$head"
}

case_check_box_action_changes_the_diff_as_a_click_does() {
    # The options popup opens while the pointer is over the top of the panel.
    xdotool mousemove --window "$window" 600 262
    wait_until 10 atspi states 'check box' 'Ignore whitespace' >/dev/null || return 1
    lacks_state 'check box' 'Ignore whitespace' checked || return 1
    local plain by_action by_click
    plain=$(atspi diff-lines)
    grep -qx -- '+  line 1' <<<"$plain" || return 1
    atspi action 'check box' 'Ignore whitespace' || return 1
    wait_until 10 has_state 'check box' 'Ignore whitespace' checked || return 1
    wait_until 10 eval '! atspi diff-lines | grep -qx -- "+  line 1"' || return 1
    by_action=$(atspi diff-lines)
    [ -n "${LORVEX_E2E_SHOTS:-}" ] && import -window "$window" "$LORVEX_E2E_SHOTS/accessibility_check_box.png"
    # The same check box clicked with the pointer: off, then on again.
    local x y w h
    read -r x y w h < <(atspi extents 'check box' 'Ignore whitespace')
    xdotool mousemove $((x + h / 2)) $((y + h / 2)) click 1
    wait_until 10 lacks_state 'check box' 'Ignore whitespace' checked || return 1
    wait_until 10 diff_lines_are "$plain" || return 1
    xdotool mousemove $((x + h / 2)) $((y + h / 2)) click 1
    wait_until 10 has_state 'check box' 'Ignore whitespace' checked || return 1
    wait_until 10 diff_lines_are "$by_action" || return 1
    # Back through the action.
    atspi action 'check box' 'Ignore whitespace' || return 1
    wait_until 10 diff_lines_are "$plain"
}

case_search_field_text_after_typing() {
    xdotool mousemove --window "$window" 600 100
    xdotool type --window "$window" "o"
    wait_until 10 eval '[ "$(atspi text entry)" = "o" ]' || return 1
    has_state entry 'Search SHA, author, message...' focused
}

case_counter_after_a_search() {
    # "o" is in every author's name.
    wait_until 10 eval '[ "$(atspi names notification | grep -x "[0-9]*/[0-9]*")" = "1/3" ]' || return 1
    # A new text through the field's editable text: one match.
    atspi set-text entry 'Search SHA, author, message...' "Grow" || return 1
    wait_until 10 eval '[ "$(atspi names notification | grep -x "[0-9]*/[0-9]*")" = "1/1" ]' || return 1
    [ "$(atspi text entry)" = "Grow" ] && header_is "$parent"
}

case_drawn_block_activation_changes_nothing() {
    local before after
    before=$(atspi tree)
    atspi action list 'Commit list' || return 1
    # Two later requests through the bus whose effect shows: once the search
    # field holds their text, the activation before them has been handled.
    atspi set-text entry 'Search SHA, author, message...' "Gro" || return 1
    wait_until 10 eval '[ "$(atspi text entry)" = "Gro" ]' || return 1
    atspi set-text entry 'Search SHA, author, message...' "Grow" || return 1
    wait_until 10 eval '[ "$(atspi text entry)" = "Grow" ]' || return 1
    after=$(atspi tree)
    [ "$before" = "$after" ] || return 1
    # No row was clicked: nothing was copied.
    [ -z "$(xclip -o -selection clipboard 2>/dev/null)" ]
}

case_idle_with_a_reader_listening() {
    start_reader
    [ "$(idle_ticks)" -le 5 ]
}

failures=0
for name in frame_name header_follows_up_and_down file_rows_of_selected_commit \
    file_row_action_scrolls_the_diff check_box_action_changes_the_diff_as_a_click_does \
    search_field_text_after_typing counter_after_a_search drawn_block_activation_changes_nothing \
    idle_with_a_reader_listening; do
    if "case_$name"; then
        echo "ok   $name"
    else
        echo "FAIL $name"
        atspi tree >&2 || true
        failures=$((failures + 1))
    fi
done
[ "$failures" = 0 ] || fail "$failures cases failed"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
