# The window: its title and class, an idle window's CPU use, and a close
# through the window manager protocol ending the process with status 0.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/my-project"
mkdir -p "$WORK/my-project/deep/inside"
start_app "$WORK/my-project/deep/inside" . extra arguments are ignored
window=$(wait_for_window)

title=$(xprop -id "$window" _NET_WM_NAME)
[ "$title" = '_NET_WM_NAME(UTF8_STRING) = "lorvex — my-project"' ] || fail "title: $title"
class=$(xprop -id "$window" WM_CLASS)
[ "$class" = 'WM_CLASS(STRING) = "lorvex", "lorvex"' ] || fail "class: $class"

# An idle window sleeps: over three seconds it may use at most a few ticks.
ticks=$(idle_ticks)
[ "$ticks" -le 5 ] || fail "idle window used $ticks ticks in 3 s"

"$CLOSE_WINDOW" "$window"
wait_for_exit
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "exit status after close: $status"
[ ! -s "$WORK/stdout" ] || fail "standard output is not empty"
echo "ok"
