#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (on-xvfb.sh) with an
# XSETTINGS daemon (xsettingsd) that gives Xft/DPI 120, as a desktop's
# settings daemon does. The command finds the daemon's settings file in
# QVC_XSETTINGS_FILE and its process in QVC_XSETTINGSD_PID: it changes the
# file and sends SIGHUP, and the daemon hands the new settings to the
# display's clients. Without Xvfb or xsettingsd it fails: scripts/test.sh
# installs them.
# Usage: tests/on-xsettings.sh COMMAND...
set -euo pipefail
for tool in Xvfb xsettingsd; do
    command -v "$tool" >/dev/null || { echo "no $tool here: scripts/test.sh installs it" >&2; exit 1; }
done
source "$(dirname "$0")/../scripts/xvfb-lib.sh"
folder=$(mktemp -d)
start_xvfb
trap 'kill "${XSETTINGSD_PID:-}" "$XVFB_PID" 2>/dev/null || true; rm -rf "$folder"' EXIT
export QVC_XSETTINGS_FILE=$folder/xsettingsd.conf
echo "Xft/DPI $((120 * 1024))" >"$QVC_XSETTINGS_FILE"
xsettingsd -c "$QVC_XSETTINGS_FILE" 2>"$folder/log" &
XSETTINGSD_PID=$!
export QVC_XSETTINGSD_PID=$XSETTINGSD_PID
# It owns the screen's settings selection once it has put its settings up.
for _ in $(seq 100); do
    grep -q 'Took ownership' "$folder/log" && break
    kill -0 "$XSETTINGSD_PID" 2>/dev/null || { cat "$folder/log" >&2; exit 1; }
    sleep 0.1
done
grep -q 'Took ownership' "$folder/log" || { echo "xsettingsd did not start within 10 s" >&2; cat "$folder/log" >&2; exit 1; }
"$@"
