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
# Start-up work (fonts for the first frames) may still run on a loaded
# machine, so the measurement starts once a second passed without any.
previous=-1
for _ in $(seq 20); do
    now=$(cpu_ticks "$APP_PID")
    [ "$now" = "$previous" ] && break
    previous=$now
    sleep 1
done
before=$(cpu_ticks "$APP_PID")
sleep 3
after=$(cpu_ticks "$APP_PID")
[ $((after - before)) -le 5 ] || fail "idle window used $((after - before)) ticks in 3 s"

"$CLOSE_WINDOW" "$window"
wait_for_exit
status=$EXIT_STATUS
[ "$status" = 0 ] || fail "exit status after close: $status"
[ ! -s "$WORK/stdout" ] || fail "standard output is not empty"
echo "ok"
