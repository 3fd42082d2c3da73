#!/usr/bin/env bash
# Downloads the fonts the suites need (DejaVu's serif and condensed cuts, Noto
# Sans) and unpacks them into a folder of the build (default
# build/test-fonts), where the suites' own font configuration
# (tests/fonts.conf.in) adds them to the system's. Nothing is installed: the
# desktop's fonts and its default face stay as they are.
# Usage: scripts/test-fonts.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
dir=${1:-build/test-fonts}
qvc_log_start "$dir/../test-fonts.log"
qvc_unpack "$dir" fonts-dejavu-extra fonts-noto-core
