#!/usr/bin/env bash
# ImageMagick's import, identify and convert, for the screenshots of the
# accessibility test and of run.sh: unpacked into a folder of the build
# (default build/test-tools; its bin/ goes first in PATH), with their
# libraries from the tests' metapackage. The imagemagick package itself is
# not installed: it would register 26 alternatives (convert, import,
# display, ...) in the system.
# Usage: scripts/test-tools.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
dir=${1:-build/test-tools}
qvc_log_start "$dir/../test-tools.log"
qvc_unpack "$dir" imagemagick-6.q16
mkdir -p "$dir/bin"
for tool in import identify convert; do
    ln -sfn "../usr/bin/$tool-im6.q16" "$dir/bin/$tool"
done
