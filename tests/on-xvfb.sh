#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, for the tests that need
# X11 (a platform theme that only loads there). start_xvfb lets Xvfb pick a
# free display (-displayfd), so runs side by side never share one. Without
# Xvfb it fails: scripts/test.sh installs it, and a skipped check would pass
# with the feature missing.
# Usage: tests/on-xvfb.sh COMMAND...
set -euo pipefail
command -v Xvfb >/dev/null || { echo "no Xvfb here: scripts/test.sh installs the xvfb package" >&2; exit 1; }
source "$(dirname "$0")/../scripts/xvfb-lib.sh"
start_xvfb
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
"$@"
