# lorvex only reads the repository: through start-up, a click and a refresh
# after a commit made outside it starts no other program (git least of all)
# and opens no network socket. Every execve, socket and connect of the
# process and its threads is recorded by strace.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/repo"

(cd "$WORK/repo" && exec env HOME="$WORK/home" XDG_DATA_HOME= \
    strace -f -qq -o "$WORK/trace" -e trace=execve,execveat,socket,connect "$LORVEX" \
    >"$WORK/stdout" 2>"$WORK/stderr") &
APP_PID=$!
program_pid() { pgrep -P "$APP_PID" | head -n1; }
wait_until 30 program_pid >/dev/null || fail "the program did not start under strace"
window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$(program_pid)" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "the program exited before showing a window"
    sleep 0.1
done
[ -n "$window" ] || fail "no window appeared"

# A click copies a row's id and reads its diff.
clipboard_is() { [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = "$1" ]; }
click_row() { xdotool mousemove --window "$window" 400 "$(row_y "$1")" click 1; }
click_row 1
wait_until 15 clipboard_is "$("${GIT_ENV[@]}" git -C "$WORK/repo" rev-parse HEAD~1)" || fail "no copy after a click"

# A commit from outside: the view reads the repository again.
echo "line 4" >> "$WORK/repo/file.txt"
"${GIT_ENV[@]}" git -C "$WORK/repo" commit -q -am "Commit made outside"
new_head=$("${GIT_ENV[@]}" git -C "$WORK/repo" rev-parse HEAD)
refreshed() { click_row 0; sleep 0.3; clipboard_is "$new_head"; }
wait_until 20 refreshed || fail "the new commit never showed in row 0"

"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS"

grep -q 'execve(' "$WORK/trace" || fail "strace recorded nothing"
network=$(grep -E 'socket\((AF_INET|AF_INET6|AF_PACKET)|connect\([0-9]+, \{sa_family=AF_INET' "$WORK/trace" || true)
[ -z "$network" ] || fail "the program opened a network socket: $network"
# The first execve is strace starting the program itself.
execs=$(grep -E 'execve(at)?\(' "$WORK/trace" | grep -v ' = -1 ' | tail -n +2 || true)
[ -z "$execs" ] || fail "the program started other programs: $execs"
tried=$(grep -E 'execve(at)?\(' "$WORK/trace" | grep -E '/git"' || true)
[ -z "$tried" ] || fail "the program tried to run git: $tried"
echo "ok"
