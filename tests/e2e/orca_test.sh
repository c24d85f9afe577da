# The screen reader Orca reads and operates the real window: a table of
# steps, each with the phrases Orca must speak for it, taken from Orca's
# debug log (it runs without a speech synthesiser) in a D-Bus session of the
# test's own.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/accessibility_lib.sh"
source "$(dirname "$0")/orca_lib.sh"
start_xvfb
start_session_bus
start_orca

repo="$WORK/repo"
make_repo "$repo"
short() { "${GIT_ENV[@]}" git -C "$repo" rev-parse --short=7 "$1"; }
row0="Commit number 3, Ada Lovelace, $(short HEAD)"
row1="Commit number 2, Ada Lovelace, $(short HEAD~1)"
row2="Commit number 1, Ada Lovelace, $(short HEAD~2)"

# Keys go through the X server's test extension, as a keyboard's do, so
# that the accessibility bus (and Orca) see them too.
keys() { xdotool key --delay 50 "$@"; }
popup_open() { atspi names 'spin button' | grep -qx 'Context:'; }

step_start() {
    start_app "$repo"
    window=$(wait_for_window)
    wait_until 20 eval '[ -n "$(atspi names frame)" ]' || return 1
    # As a window manager gives a new window the focus.
    xdotool mousemove --window "$window" 600 100
    xdotool windowfocus --sync "$window"
}
step_type_a_matching_text() { xdotool type --delay 80 "number"; }
step_type_a_text_without_matches() { xdotool type --delay 80 "zzz"; }
step_enter() { keys BackSpace BackSpace BackSpace Return; }
step_escape() { keys Escape; }
step_down() { keys Down; }
step_click() {
    local x y w h
    read -r x y w h < <(atspi extents list 'Commit list') || return 1
    xdotool mousemove $((x + w / 2)) $((y + 10)) click 1
}
step_tab() { keys Tab; }
step_f6() { keys F6; }
step_popup() {
    xdotool mousemove --window "$window" 600 520
    wait_until 30 popup_open || return 1
    # Back from the list: the popup's last control.
    keys shift+Tab
    wait_until 30 eval 'spoken | grep -q "check box"' || return 1
    atspi focus 'spin button' 'Context:' || return 1
    wait_until 30 eval 'spoken | grep -q "spin button"' || return 1
    atspi set-value 'spin button' 'Context:' 5
}

# step | phrases Orca must speak for it, apart by "|"
steps=(
    "start|lorvex — repo frame"
    "type_a_matching_text|Search SHA, author, message... entry|1/3"
    "type_a_text_without_matches|No matches"
    "enter|2/3"
    "escape|Commit list|$row1"
    "down|$row2"
    "click|SHA copied!|$row0"
    "tab|Search SHA, author, message... entry"
    "f6|$row0"
    "popup|Ignore whitespace check box|Context: 3 spin button|5"
)

# Each step starts once Orca caught up with the one before, and the steps
# stop at the first that fails: the ones after it would start from a state
# nobody checked.
failed=
for entry in "${steps[@]}"; do
    IFS='|' read -r -a parts <<<"$entry"
    name=${parts[0]}
    wait_until 30 orca_settled || { failed="$name (Orca never settled before it)"; break; }
    orca_mark
    ok=true
    "step_$name" || ok=false
    for phrase in "${parts[@]:1}"; do
        $ok || break
        wait_until 40 has_spoken "$phrase" || { ok=false; echo "  missing: $phrase"; }
    done
    [ -n "${LORVEX_E2E_SHOTS:-}" ] && spoken > "$LORVEX_E2E_SHOTS/orca_$name.txt"
    if ! $ok; then
        echo "FAIL $name; Orca spoke:"
        spoken | sed 's/^/    /'
        echo "  the end of Orca's log:"
        tail -n 40 "$ORCA_LOG" | cut -c1-200 | sed 's/^/    /'
        failed=$name
        break
    fi
    echo "ok   $name"
done
[ -n "${LORVEX_E2E_SHOTS:-}" ] && cp "$ORCA_LOG" "$LORVEX_E2E_SHOTS/orca_debug.log" && grep "SPEECH OUTPUT" "$ORCA_LOG" > "$LORVEX_E2E_SHOTS/orca_transcript.txt"
[ -z "$failed" ] || fail "step $failed failed"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"
echo "ok"
