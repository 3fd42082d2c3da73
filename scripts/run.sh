#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor. Without a display it
# starts it on a virtual one (Xvfb), saves a screenshot of the window, says
# where, and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

# Package lists are fetched once for the whole run (see install-deps.sh).
QVC_APT_UPDATED=$(mktemp)
export QVC_APT_UPDATED
trap 'rm -f "$QVC_APT_UPDATED"' EXIT
BUILD_DIR=build bash scripts/build.sh
source build/product.sh
program=build/app/$QVC_EXECUTABLE

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    rm -f "$QVC_APT_UPDATED"
    exec "$program"
fi

bash scripts/install-deps.sh test
# ImageMagick's import, unpacked into the build (see scripts/test-tools.sh).
bash scripts/test-tools.sh build/test-tools
export PATH="$PWD/build/test-tools/bin:$PATH"
shot="$PWD/build/screenshot.png"
source scripts/xvfb-lib.sh
start_xvfb
trap 'kill "${program_pid:-}" "$XVFB_PID" 2>/dev/null || true; rm -f "$QVC_APT_UPDATED"' EXIT

QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
program_pid=$!
if ! window=$(wait_for_window "$QVC_WINDOW_TITLE"); then
    echo "The editor did not show its window." >&2
    exit 1
fi
sleep 0.5 # let it paint
import -window "$window" "$shot"
echo "No display here: the editor ran on a virtual display. Screenshot: $shot"
