#!/usr/bin/env bash
# Builds the package as scripts/install.sh installs it: the program alone (no
# test suites, benchmark or fuzz target) in a build folder (build-install/ by
# default), and its .deb made with cpack. One commit gives the same .deb, byte
# for byte, whatever the folder, the time, the umask and the language
# (scripts/check-reproducible.sh checks it).
# Usage: scripts/build-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
build_dir=${1:-build-install}
qvc_log_start "$build_dir/build.log"

# The commit's time (outside a git checkout, the release date) stands for
# every time the package holds: the archive's and its members' (cpack), and
# the icons' that rcc compiles into the program.
SOURCE_DATE_EPOCH=$(git -c safe.directory="$PWD" log -1 --format=%ct 2>/dev/null ||
    date -u -d "$(qvc_top QVC_RELEASE_DATE)" +%s)
export SOURCE_DATE_EPOCH
qvc_stage "build" env BUILD_DIR="$build_dir" bash scripts/build.sh -DQVC_BUILD_TESTS=OFF -DQVC_BUILD_BENCH=OFF
source "$build_dir/product.sh"
deb=$build_dir/${QVC_EXECUTABLE}_${QVC_VERSION}_$(dpkg --print-architecture).deb
rm -f "$deb"
# cpack gives the folders it packs, and the archive's own members
# (debian-binary, control.tar.gz, data.tar.gz), the modes the umask gives.
qvc_stage "package" qvc_quietly "cpack" bash -c "umask 022 && cd '$build_dir' && cpack"
[ -f "$deb" ] || { qvc_say "cpack made no $deb"; exit 1; }
