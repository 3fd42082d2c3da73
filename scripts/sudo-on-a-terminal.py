#!/usr/bin/env python3
"""Runs a command as a user of a system root on a terminal of its own (a pty),
as a person at a terminal would, and answers sudo's password prompts.

Each time sudo asks, the prompt must stay the terminal's last line: nothing
may follow it for WAIT seconds (three of apt-get's progress beats), then the
password is typed. What the terminal shows goes to the standard output.
Ends with the command's status, or 3 when something wrote after a prompt.
For scripts/check-removal.sh, which runs it as root.
Usage: scripts/sudo-on-a-terminal.py ROOT USER PASSWORD COMMAND
"""
import fcntl
import os
import pty
import select
import subprocess
import sys
import termios
import time

WAIT = 16
PROMPT = b"[sudo] password for "


def main():
    root, user, password, command = sys.argv[1:5]
    uid = int(subprocess.check_output(["chroot", root, "id", "-u", user]))
    master, slave = pty.openpty()
    os.fchown(slave, uid, -1)
    child = subprocess.Popen(
        ["chroot", "--userspec=%s:%s" % (user, user), root, "env", "-i", "HOME=/home/" + user,
         "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=dumb"]
        + (["QVC_JOBS=" + os.environ["QVC_JOBS"]] if "QVC_JOBS" in os.environ else [])
        + ["bash", "-c", command],
        stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    tail = b""
    overwritten = False
    asked_at = None
    while True:
        timeout = None if asked_at is None else max(0, asked_at + WAIT - time.monotonic())
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:  # the prompt stood alone long enough: answer it
            os.write(master, password.encode() + b"\n")
            asked_at = None
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the command's side is closed: it ended
            break
        if not chunk:
            break
        sys.stdout.buffer.write(chunk.replace(b"\r", b""))
        sys.stdout.flush()
        if asked_at is not None and chunk.strip():
            print("\n[something wrote over sudo's prompt before it was answered]", flush=True)
            overwritten = True
            os.write(master, password.encode() + b"\n")
            asked_at = None
        tail = (tail + chunk)[-200:]
        if PROMPT in tail and tail.rstrip().endswith(b":"):
            asked_at = time.monotonic()
            tail = b""
    status = child.wait()
    return 3 if overwritten else status


sys.exit(main())
