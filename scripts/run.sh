#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor. Without a display it
# starts it on a virtual one (Xvfb), saves a screenshot of the window, says
# where, and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build bash scripts/build.sh
program=build/app/quelt-velmora-config

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

bash scripts/install-deps.sh xvfb xauth x11-utils imagemagick
shot="$PWD/build/screenshot.png"
export DISPLAY=:$((90 + RANDOM % 400))
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$program_pid" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

"$program" >/dev/null 2>&1 &
program_pid=$!
window=""
for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Quelt Velmora Config v0.113.1"/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "The editor did not show its window." >&2
    exit 1
fi
sleep 0.5 # let it paint
import -window "$window" "$shot"
echo "No display here: the editor ran on a virtual display. Screenshot: $shot"
