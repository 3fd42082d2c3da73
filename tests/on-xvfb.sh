#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, for the tests that need
# X11 (a platform theme that only loads there). Exits 77, which ctest counts
# as skipped, where there is no Xvfb.
# Usage: tests/on-xvfb.sh COMMAND...
set -euo pipefail
command -v Xvfb >/dev/null || { echo "no Xvfb here (scripts/test.sh installs it)"; exit 77; }
source "$(dirname "$0")/../scripts/xvfb-lib.sh"
start_xvfb
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
status=0
"$@" || status=$?
exit $status
