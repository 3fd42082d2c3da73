#!/usr/bin/env bash
# Installs what building needs and builds into build/ (or $BUILD_DIR).
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh $(grep -v '^#' scripts/build-packages.txt)
build_dir=${BUILD_DIR:-build}
# Only warnings and errors of the configure step show, not its progress.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo --log-level=WARNING "$@"
cmake --build "$build_dir" -j "$(nproc)"
