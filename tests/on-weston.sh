#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor of its own (weston,
# headless), in a runtime folder of its own, ended afterwards. Without
# weston it fails: scripts/test.sh installs it.
# Usage: tests/on-weston.sh COMMAND...
set -euo pipefail
command -v weston >/dev/null || { echo "no weston here: scripts/test.sh installs it" >&2; exit 1; }
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
weston --backend=headless-backend.so --socket=qvc-test --idle-time=0 --use-pixman --width=1024 --height=768 \
    >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/qvc-test" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/qvc-test" ] || { echo "weston opened no socket within 10 s:" >&2; cat "$XDG_RUNTIME_DIR/weston.log" >&2; exit 1; }
export WAYLAND_DISPLAY=qvc-test
unset DISPLAY
"$@"
