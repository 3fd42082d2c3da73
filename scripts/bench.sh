#!/usr/bin/env bash
# Installs what is missing, builds optimised and prints the benchmark table.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DQVC_BUILD_TESTS=OFF
build-release/bench/bench
