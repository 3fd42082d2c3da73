#!/usr/bin/env bash
# Runs the built editor on a virtual display with the accessibility bridge on
# and drives it through AT-SPI only (tests/blackbox/blackbox.py).
# Usage: scripts/blackbox.sh [BUILD_DIR]; screenshots go to BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${1:-build}")

bash scripts/install-deps.sh test
# ImageMagick's tools for the screenshots, unpacked into the build.
bash scripts/test-tools.sh "$build_dir/test-tools"
export PATH="$build_dir/test-tools/bin:$PATH"

work=$(mktemp -d)
# Also when the display or the program's names cannot be had.
trap 'rm -rf "$work"; kill "${XVFB_PID:-}" 2>/dev/null || true' EXIT
source "$build_dir/product.sh"
source scripts/xvfb-lib.sh
# The display first: the session bus below passes DISPLAY on to the
# accessibility registry it starts, which types keys through it.
start_xvfb
cp tests/blackbox/velmora.ini "$work/"
# A ROM set for the browse button to find (any bytes: only its folder counts).
mkdir -p "$work/my roms" && echo "not a real archive" >"$work/my roms/pacman.zip"
# The program's own home: a file dialog's history must not reach the user's,
# and its runtime folder is not left in /tmp.
mkdir -p "$work/home" && mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8
export BLACKBOX_PROGRAM="$build_dir/app/$QVC_EXECUTABLE" BLACKBOX_WORK="$work"
export BLACKBOX_EXPECTED="$PWD/tests/blackbox/expected.ini" BLACKBOX_SHOTS="$build_dir"
export BLACKBOX_TITLE="$QVC_WINDOW_TITLE"

# Everything below runs inside its own session bus, whose socket is in the
# runtime folder (the session's configuration would leave it in /tmp).
printf '#!/bin/sh\nexec dbus-daemon "$@" --address=unix:path=%s/bus\n' "$work/runtime" >"$work/dbus-daemon"
chmod +x "$work/dbus-daemon"
dbus-run-session --dbus-daemon="$work/dbus-daemon" -- bash -c '
    set -eu
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    bus=$!
    # The program looks for the accessibility bus once, at start: wait for it.
    for try in $(seq 101); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1 && break
        [ "$try" -le 100 ] || { echo "FAIL!  : the accessibility bus did not answer within 10 s"; exit 1; }
        sleep 0.1
    done
    cd "$BLACKBOX_WORK"
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$BLACKBOX_PROGRAM" >"$BLACKBOX_WORK/program.log" 2>&1 &
    program=$!
    cd - >/dev/null
    status=0
    # Its waits have limits of their own, and a hung call shows its place
    # after 45 s; this is the backstop.
    timeout 60 /usr/bin/python3 tests/blackbox/blackbox.py "$BLACKBOX_WORK" "$BLACKBOX_EXPECTED" "$BLACKBOX_SHOTS" || status=$?
    [ "$status" -ne 124 ] || echo "FAIL!  : blackbox.py did not end within 60 s (its last step is above)"
    kill "$program" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        echo "The program said:"; grep -v XDG_RUNTIME_DIR "$BLACKBOX_WORK/program.log" || true
    fi

    # SIGTERM (a desktop logging out) ends the program as Exit does: through
    # its event loop, with exit status 0, not killed by the signal (143).
    QT_QPA_PLATFORM=xcb "$BLACKBOX_PROGRAM" >>"$BLACKBOX_WORK/program.log" 2>&1 &
    program=$!
    # Sent once the program has blocked its end signals (SIGHUP, SIGINT and
    # SIGTERM: 0x4003 in its mask), not when a window of that title shows,
    # which may still be the last run'"'"'s.
    blocked=no
    for _ in $(seq 100); do
        mask=$(sed -n "s/^SigBlk:\t*//p" "/proc/$program/status" 2>/dev/null || true)
        [ -n "$mask" ] && [ $(( 0x$mask & 0x4003 )) -eq $(( 0x4003 )) ] && { blocked=yes; break; }
        sleep 0.1
    done
    [ "$blocked" = yes ] || echo "blackbox: the program did not block its end signals within 10 s"
    kill -TERM "$program"
    # Ten seconds at most: a program that ignores the signal fails here, it
    # does not hang the run.
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$program" 2>/dev/null || true
    ended=0
    wait "$program" || ended=$?
    if [ "$ended" -eq 0 ]; then
        echo "PASS   : SIGTERM ends the program through its event loop"
    else
        echo "FAIL!  : SIGTERM ends the program through its event loop (exit status $ended)"
        status=1
    fi
    kill "$bus" 2>/dev/null || true
    exit $status
' 2> >(grep -vE "dbus-daemon|XDG_RUNTIME_DIR|SpiRegistry" >&2)
