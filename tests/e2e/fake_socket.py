#!/usr/bin/env python3
"""Stand-ins for a broken desktop socket, for the start-up tests.

fake_socket.py close PATH   accepts every connection and closes it at once
fake_socket.py silent PATH  accepts every connection and never answers
fake_socket.py x11-silent   an X11 display that never answers: takes a free
                            display number the way X servers do (its lock
                            file) and prints it
Prints "ready" (or the display number) once listening, and appends a line to
PATH.log (x11: /tmp/.X<n>-lock.log) for every connection. Runs until killed.
"""
import os
import signal
import socket
import sys


def main():
    mode = sys.argv[1]
    cleanup = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        if mode == "x11-silent":
            for number in range(600, 1000):
                lock = f"/tmp/.X{number}-lock"
                try:
                    fd = os.open(lock, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o444)
                except FileExistsError:
                    continue
                os.write(fd, b"%10d\n" % os.getpid())
                os.close(fd)
                cleanup.append(lock)
                try:
                    server.bind(f"\0/tmp/.X11-unix/X{number}")
                except OSError:
                    continue
                break
            log = lock + ".log"
            ready = str(number)
        else:
            path = sys.argv[2]
            server.bind(path)
            cleanup.append(path)
            log = path + ".log"
            ready = "ready"
        cleanup.append(log)
        server.listen(16)
        print(ready, flush=True)
        held = []
        while True:
            connection, _ = server.accept()
            with open(log, "a") as f:
                f.write("connection\n")
            if mode == "close":
                connection.close()
            else:
                held.append(connection)
    finally:
        for path in cleanup:
            try:
                os.unlink(path)
            except OSError:
                pass


if __name__ == "__main__":
    main()
