#!/usr/bin/env bash
# Installs what building needs and builds into build/ (or $BUILD_DIR), on
# QVC_JOBS cores (all by default). Extra arguments go to CMake's configure
# step. The compiler's output goes to the log (the build folder's build.log,
# or the calling script's); a progress line shows every few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
build_dir=${BUILD_DIR:-build}
qvc_log_start "$build_dir/build.log"

bash scripts/install-deps.sh build
qvc_quietly "configuring $build_dir" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
QVC_BEAT_MATCH='^\[[0-9]+/[0-9]+\]' qvc_quietly "building $build_dir" cmake --build "$build_dir" -j "${QVC_JOBS:-$(nproc)}"
