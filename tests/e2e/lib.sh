# Helpers for the end-to-end tests: a private Xvfb server, fixture
# repositories made with git, and checks on the running program.
set -euo pipefail

# The test runs in a session of its own, and everything it starts stays in
# it (or carries LORVEX_E2E_RUN in its environment): a guard outside the
# test's process tree stops all of it when the test ends, whether it ends
# normally, fails, or is killed by ctest's timeout, and stops the test
# itself after TEST_SECONDS, before ctest's limit of 300 s.
if [ "$(($(ps -o sid= -p $$)))" != $$ ]; then
    export LORVEX_E2E_WATCH=$$
    exec setsid --wait bash "$0" "$@"
fi
TEST_SECONDS=240

LORVEX=$1
CLOSE_WINDOW=$2
WORK=$(mktemp -d /tmp/lorvex-e2e-XXXXXX)
export LORVEX_E2E_RUN=$WORK
guard=
read -r -t 20 guard < <(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/guard.py" \
    "${LORVEX_E2E_WATCH:-$$}" $$ "$TEST_SECONDS" "$WORK") || true
unset LORVEX_E2E_WATCH
[ "$guard" = ready ] || { echo "FAIL: the guard did not start" >&2; rm -rf "$WORK"; exit 1; }
XVFB_PID=
APP_PID=

# end_processes PID...: ends processes of the test (a -PGID for a whole
# process group), stopped ones too, and waits until they are gone: TERM, and
# KILL for those still there 5 s later.
end_processes() {
    local pid
    for pid in "$@"; do
        kill -- "$pid" 2>/dev/null || true
        kill -CONT -- "$pid" 2>/dev/null || true
    done
    for pid in "$@"; do
        wait_until 5 eval "! kill -0 -- $pid 2>/dev/null" || kill -KILL -- "$pid" 2>/dev/null || true
    done
}

cleanup() {
    end_processes $APP_PID $XVFB_PID
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/stderr" ] && { echo "--- program stderr:" >&2; cat "$WORK/stderr" >&2; }
    exit 1
}

# start_xvfb [WxHxDEPTH]: starts Xvfb on a free display and exports DISPLAY.
# The server keeps its state between clients (resources set with xrdb).
start_xvfb() {
    exec 3<> "$WORK/displayfd"
    Xvfb -displayfd 3 -screen 0 "${1:-1600x1000x24}" -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -s "$WORK/displayfd" ] && break
        sleep 0.1
    done
    exec 3>&-
    local number
    number=$(head -n1 "$WORK/displayfd")
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=":$number"
    # Under a loaded machine the server may take a moment to accept clients.
    for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdpyinfo >/dev/null 2>&1 || fail "Xvfb on $DISPLAY accepts no clients"
    unset WAYLAND_DISPLAY
}

GIT_ENV=(env HOME="$WORK" GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
    GIT_AUTHOR_NAME="Ada Lovelace" GIT_AUTHOR_EMAIL=ada@example.com
    GIT_COMMITTER_NAME="Ada Lovelace" GIT_COMMITTER_EMAIL=ada@example.com
    GIT_AUTHOR_DATE="@1700000000 +0000" GIT_COMMITTER_DATE="@1700000000 +0000")

# init_repo DIR: an empty repository on main.
init_repo() { "${GIT_ENV[@]}" git init -q -b main "$1"; }

# commit_all DIR MESSAGE: commits every change in the repository DIR.
commit_all() {
    "${GIT_ENV[@]}" git -C "$1" add -A
    "${GIT_ENV[@]}" git -C "$1" commit -q -m "$2"
}

# make_repo DIR: a repository with a few commits on main.
make_repo() {
    local dir=$1
    init_repo "$dir"
    for i in 1 2 3; do
        echo "line $i" >> "$dir/file.txt"
        commit_all "$dir" "Commit number $i"
    done
}

# start_app DIR [ARGS...]: starts the program in DIR with its own HOME, so
# that settings land in the test's directory (or in APP_XDG_DATA_HOME).
start_app() {
    local dir=$1
    shift
    (cd "$dir" && exec env HOME="$WORK/home" XDG_DATA_HOME="${APP_XDG_DATA_HOME:-}" "$LORVEX" "$@" \
        >"$WORK/stdout" 2>"$WORK/stderr") &
    APP_PID=$!
}

# wait_for_window: prints the id of the program's mapped window.
wait_for_window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        kill -0 "$APP_PID" 2>/dev/null || fail "the program exited before showing a window"
        sleep 0.1
    done
    fail "no window appeared"
}

# open_window DIR: starts the program in DIR, sets $window to its window and
# rests the pointer on the commit list, away from the bottom panel.
open_window() {
    start_app "$1"
    window=$(wait_for_window)
    xdotool mousemove --window "$window" 600 200
    sleep 0.5
}

# click_and_leave X Y: clicks (X, Y) of the window $window, then rests the
# pointer on the commit list again, so no hover shows where a test counts.
click_and_leave() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.3
    xdotool mousemove --window "$window" 600 200
}

# wait_for_exit: waits for the program and sets EXIT_STATUS (no command
# substitution: only this shell can wait for its own child).
EXIT_STATUS=
wait_for_exit() {
    local status=0
    for _ in $(seq 100); do
        kill -0 "$APP_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$APP_PID" 2>/dev/null && fail "the program did not exit"
    wait "$APP_PID" || status=$?
    APP_PID=
    EXIT_STATUS=$status
}

# wait_until SECONDS COMMAND [ARGS...]: retries the command until it
# succeeds; false when it never did. A loaded machine draws late, so checks
# of what the window shows wait for it instead of sleeping a fixed time.
wait_until() {
    local wait_until_end=$((SECONDS + $1))
    shift
    # A deadline, not a count of tries: one try may itself take seconds.
    while :; do
        "$@" && return 0
        [ "$SECONDS" -lt "$wait_until_end" ] || return 1
        sleep 0.2
    done
}

# pixel X Y: the colour of the pixel (X, Y) of the window $window,
# as #RRGGBB.
pixel() {
    import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- | tail -n1 | grep -o '#[0-9A-F]\{6\}'
}
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# wait_for_frame: waits until the window $window shows a drawn frame (it is
# all black before its first one); input sent from then on is taken.
wait_for_frame() {
    drawn() { [ "$(import -window "$window" -format %k info: 2>/dev/null || echo 0)" -gt 1 ]; }
    wait_until 30 drawn || fail "the window shows no frame"
}

# point_at X Y: moves the pointer to (X, Y) of the window $window, a spot
# without text in a row neither selected nor hovered, and waits until the
# row shows the hover tint there: the program has the pointer, and a click
# sent from then on lands on that row.
HOVER_TINT='#4C4167'
SELECTED_TINT='#6F5E92'
point_at() {
    xdotool mousemove --window "$window" "$1" "$2"
    wait_until 10 pixel_is "$1" "$2" "$HOVER_TINT" ||
        fail "no hover at $1,$2 (the pixel is $(pixel "$1" "$2"))"
}

# import waits for ever on a window whose program died, and xdotool's
# --sync for a state that never comes: every call has a limit.
import() { timeout 30 import "$@"; }
xdotool() { timeout 30 xdotool "$@"; }

# cpu_ticks PID: user plus system clock ticks used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat"
}

# idle_ticks: the clock ticks the program uses in three seconds without
# input, once a second passed without any (start-up work may still run on a
# loaded machine).
idle_ticks() {
    local previous=-1 now before after
    for _ in $(seq 20); do
        now=$(cpu_ticks "$APP_PID")
        [ "$now" = "$previous" ] && break
        previous=$now
        sleep 1
    done
    before=$(cpu_ticks "$APP_PID")
    sleep 3
    after=$(cpu_ticks "$APP_PID")
    echo $((after - before))
}

# count_pixels CROP KIND: pixels of the window $window, in a crop WxH+X+Y,
# of a kind: text whose green, red or purple stands out (added lines,
# removed lines, the commit header), or the grey of a scroll bar's grab.
count_pixels() {
    import -window "$window" -crop "$1" -depth 8 txt:- | awk -F'[(),]' -v kind="$2" '
        /^#/ { next }
        {
            r = $3 + 0; g = $4 + 0; b = $5 + 0
            if (kind == "green" && g > r + 25 && g > b + 25) n++
            if (kind == "red" && r > g + 40 && r > b + 25) n++
            if (kind == "purple" && b > g + 50 && r > g + 15) n++
            if (kind == "grab" && r == g && g == b && r >= 70 && r <= 160) n++
        }
        END { print n + 0 }'
}
# has_pixels CROP KIND N: more than N such pixels.
has_pixels() { [ "$(count_pixels "$1" "$2")" -gt "$3" ]; }

mkdir -p "$WORK/home"

# row_y N: the middle of commit row N in the window: rows start below the
# toolbar (28) and the panel margin (8), 20 points each.
row_y() { echo $((36 + 20 * $1 + 10)); }

# runs WINDOW X [below-fill]: the runs of pixels other than the program's
# panel fill (#1E1E2E) down the column X of WINDOW, as "top length" lines;
# with below-fill, only from the first pixel of that fill down (the top of
# the program's window inside a larger one).
runs() {
    import -window "$1" -crop "1x100000+$2+0" -depth 8 txt:- | awk -v below_fill="${3:-}" '
        /^#/ { next }
        {
            split($1, at, "[,:]"); y = at[2]
            if ($3 == "#1E1E2E") inside = 1
            if (below_fill != "" && !inside) next
            if ($3 != "#1E1E2E") { if (start < 0) start = y; last = y }
            else if (start >= 0) { print start, last - start + 1; start = -1 }
        }
        BEGIN { start = -1 }
        END { if (start >= 0) print start, last - start + 1 }'
}

# start_weston WIDTH HEIGHT SOCKET [weston option...]: weston's X11 backend
# on the test's Xvfb; sets WESTON_PID and `output` (weston's output window),
# exports XDG_RUNTIME_DIR and WAYLAND_DISPLAY, and returns once the
# compositor answers. stop_weston ends it; a test's EXIT trap calls it.
WESTON_PID=
start_weston() {
    local width=$1 height=$2 socket=$3
    shift 3
    local runtime="$WORK/runtime"
    mkdir -p -m 0700 "$runtime"
    XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --use-pixman --width="$width" \
        --height="$height" --socket="$socket" --idle-time=0 "$@" >"$WORK/weston.log" 2>&1 &
    WESTON_PID=$!
    wait_until 20 test -S "$runtime/$socket" || fail "weston did not start: $(cat "$WORK/weston.log")"
    output=
    wait_until 10 eval 'output=$(xdotool search --class "^Weston Compositor$" 2>/dev/null | head -n1); [ -n "$output" ]' ||
        fail "no weston output window"
    export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket"
    wait_until 20 weston_answers || fail "weston on $socket does not answer"
}
stop_weston() {
    [ -n "$WESTON_PID" ] && end_processes "$WESTON_PID"
    WESTON_PID=
}

# weston_answers: the Wayland compositor named by XDG_RUNTIME_DIR and
# WAYLAND_DISPLAY lists a compositor, a window manager and a seat within a
# second. The program gives a display that keeps it waiting for seconds up
# for X11, and weston still starting may: a test waits for this first.
weston_answers() {
    local globals
    globals=$(timeout 1 weston-info 2>/dev/null) || return 1
    grep -q "wl_compositor" <<<"$globals" && grep -q "xdg_wm_base" <<<"$globals" &&
        grep -q "wl_seat" <<<"$globals"
}
