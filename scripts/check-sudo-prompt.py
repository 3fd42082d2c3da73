#!/usr/bin/env python3
"""sudo's password prompt stays the terminal's last line until it is answered.

The scripts' apt-get runs (install, tests, removal: all through qvc_apt in
scripts/run-lib.sh) are started on a terminal of their own (a pty) as an
ordinary user (uid 65534 when this runs as root), with a sudo and an apt-get
of this check's own first in PATH: the sudo asks for a password on the
terminal, as the real one does, and the apt-get says a progress line and ends.
Nothing may reach the terminal after the prompt until it is answered (the
progress beat is made ten times as fast and ten beats are let pass), and the
run goes on once it is. Nothing is installed and nothing of the system is run
as root.
Usage: scripts/check-sudo-prompt.py
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEAT = 0.2  # the progress beat for this check, in seconds
PROMPT = b"[sudo] password for "

SUDO = """#!/bin/bash
# Asks as sudo does, on the terminal, unless a password was given before.
stamp=%(dir)s/stamp
if [ "$1" = -n ]; then [ -e "$stamp" ] || exit 1; shift; exec "$@"; fi
if [ ! -e "$stamp" ]; then
    printf '[sudo] password for %%s: ' "$(id -un)" >/dev/tty
    IFS= read -r password </dev/tty
    [ "$password" = secret ] || exit 1
    : >"$stamp"
fi
[ "$1" = -v ] && exit 0
exec "$@"
"""
APT_GET = """#!/bin/bash
echo 'dlstatus:1:50:stub download' >&2
echo "stub apt-get ran: $*" >&2
"""


def read_some(fd, until, deadline):
    """What the terminal shows until `until` is in it or the deadline passes."""
    seen = b""
    while until not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the child's side is closed
            break
        if not chunk:
            break
        seen += chunk
    return seen


def main():
    work = tempfile.mkdtemp()
    try:
        os.chmod(work, 0o777)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir, 0o755)
        for name, text in (("sudo", SUDO % {"dir": work}), ("apt-get", APT_GET)):
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        # The library alone, copied: the user 65534 may not enter the tree's folders.
        os.makedirs(os.path.join(work, "scripts"), 0o755)
        shutil.copy(os.path.join(HERE, "scripts", "run-lib.sh"), os.path.join(work, "scripts"))
        log = os.path.join(work, "log")
        open(log, "w").close()
        os.chmod(log, 0o666)
        script = ('cd "$1" && source scripts/run-lib.sh && QVC_LOG="$2" && '
                  'qvc_say "before apt-get" && qvc_apt update && qvc_say "after apt-get"')
        command = ["bash", "-c", script, "bash", work, log]
        if os.getuid() == 0:
            command = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"] + command
        env = {"PATH": bin_dir + ":/usr/bin:/bin", "QVC_APT_BEAT": str(BEAT), "LANG": "C.UTF-8",
               "HOME": work, "TERM": "dumb"}
        master, slave = pty.openpty()
        os.fchown(slave, 65534 if os.getuid() == 0 else os.getuid(), -1)
        child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, env=env,
                                 start_new_session=True, preexec_fn=lambda: __import__("fcntl").ioctl(
                                     0, __import__("termios").TIOCSCTTY, 0))
        os.close(slave)
        failures = []
        shown = read_some(master, PROMPT, time.monotonic() + 30)
        if PROMPT not in shown:
            failures.append("sudo's prompt did not show within 30 s")
        else:
            before, _, after = shown.partition(PROMPT)
            if b"apt-get is working" in before or b"download" in before:
                failures.append("a progress line came before sudo asked")
            # Ten beats with the prompt unanswered: the terminal stays as it is.
            after += read_some(master, b"\n", time.monotonic() + 10 * BEAT)
            if b"\n" in after:
                failures.append("the terminal showed more after the prompt before it was answered: %r"
                                % after)
            os.write(master, b"secret\n")
        shown += read_some(master, b"after apt-get", time.monotonic() + 30)
        try:
            status = child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            status = "hung"
        if status != 0 or b"after apt-get" not in shown or b"download  50%" not in shown:
            failures.append("the run did not go on once the password was given (status %s)" % status)
        if b"stub apt-get ran: -o DPkg::Lock::Timeout=600 update" not in open(log, "rb").read():
            failures.append("apt-get did not run through sudo")
        os.close(master)
        print(shown.decode(errors="replace").replace("\r", ""))
        name = "sudo's prompt is the terminal's last line until it is answered"
        if failures:
            for failure in failures:
                print("   " + failure)
            print("FAIL!  : " + name)
            print("the sudo prompt: 0 passed, 1 failed")
            return 1
        print("PASS   : " + name)
        print("the sudo prompt: 1 passed, 0 failed")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
