"""Stops everything an end-to-end test started, however the test ends.

    guard.py PID SESSION SECONDS WORK

Goes into the background in a session of its own, outside the test's
process tree (which ctest kills on a timeout), and prints "ready" once it
watches PID. When PID ends, or after SECONDS, it stops every process of the
session SESSION and every process whose environment holds
LORVEX_E2E_RUN=WORK (a daemon may leave the session; the mark stays), PID
included, and removes the directory WORK.
"""
import os
import select
import shutil
import signal
import sys
import time

MARK = b"LORVEX_E2E_RUN="


def stat_of(pid):
    """(state, session) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rindex(b")") + 2:].split()
    return fields[0], int(fields[3])


def marked(pid, mark):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return mark in f.read().split(b"\0")
    except OSError:
        return False


def started_by_test(session, mark):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        pid = int(name)
        state = stat_of(pid)
        if state is None or state[0] == b"Z":
            continue
        if state[1] == session or marked(pid, mark):
            found.append(pid)
    return found


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def signal_all(pids, *signums):
    for pid in pids:
        for signum in signums:
            try:
                os.kill(pid, signum)
            except OSError:
                pass


def stop_all(session, mark):
    """Stops what is left: a polite TERM first (stopped ones woken to take
    it), KILL for what still runs 3 s later; returns what it found."""
    stopped = {}
    for _ in range(10):
        pids = started_by_test(session, mark)
        if not pids:
            break
        stopped.update((pid, command_line(pid)) for pid in pids)
        signal_all(pids, signal.SIGTERM, signal.SIGCONT)
        end = time.monotonic() + 3
        while time.monotonic() < end and started_by_test(session, mark):
            time.sleep(0.1)
        signal_all(started_by_test(session, mark), signal.SIGKILL)
    return stopped


def say(line):
    # Whoever read the test's output may be gone (ctest after a timeout).
    try:
        print(line, file=sys.stderr, flush=True)
    except OSError:
        pass


def main():
    pid, session, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    work = sys.argv[4]
    mark = MARK + os.fsencode(work)
    if os.fork() > 0:
        os._exit(0)
    os.setsid()
    # The watch starts before "ready": the test cannot end unnoticed.
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        fd = None
    print("ready", flush=True)
    null = os.open(os.devnull, os.O_RDWR)
    os.dup2(null, 0)
    os.dup2(null, 1)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    ended = fd is None or bool(select.select([fd], [], [], seconds)[0])
    if not ended:
        say("FAIL: the test ran for more than %g s; stopping all it started" % seconds)
    stopped = stop_all(session, mark)
    if os.path.basename(work).startswith("lorvex-e2e-"):
        shutil.rmtree(work, ignore_errors=True)
    # After a timeout the list tells where the test was waiting.
    for left, command in sorted(stopped.items()):
        say("guard: stopped %d, %s: %s" % (left, "left running by the test" if ended else "still running", command))


if __name__ == "__main__":
    main()
