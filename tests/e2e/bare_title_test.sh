# A bare repository has no working directory: the word lorvex on both sides.
source "$(dirname "$0")/lib.sh"
start_xvfb
make_repo "$WORK/src"
git clone -q --bare "$WORK/src" "$WORK/plain.git"
start_app "$WORK" plain.git
window=$(wait_for_window)
title=$(xprop -id "$window" _NET_WM_NAME)
[ "$title" = '_NET_WM_NAME(UTF8_STRING) = "lorvex — lorvex"' ] || fail "title: $title"
"$CLOSE_WINDOW" "$window"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "exit status"
echo "ok"
