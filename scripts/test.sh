#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#  1. the QtTest suites of the normal build, warnings as errors;
#  2. the real program driven through its accessibility tree on Xvfb;
#  3. the desktop entry, metainfo and .deb (installed, started, removed);
#  4. the QtTest suites under AddressSanitizer and UndefinedBehaviorSanitizer;
#  5. a clang build of the reader's fuzz target: its seed corpus, then a
#     bounded fuzzing run (FUZZ_SECONDS, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

echo "== tests"
# The benchmark builds only with inih (one of its peers): install it so the
# benchmark is compiled, warnings as errors, here too, not only by bench.sh.
bash scripts/install-deps.sh libinih-dev
BUILD_DIR=build bash scripts/build.sh -DQVC_WERROR=ON
(cd build && ctest --output-on-failure -j "$jobs")

echo "== the real program through its accessibility tree"
bash scripts/blackbox.sh build

echo "== desktop integration"
bash scripts/check-package.sh build

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan bash scripts/build.sh -DQVC_WERROR=ON -DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")

echo "== fuzzing the reader"
bash scripts/install-deps.sh clang libclang-rt-14-dev
BUILD_DIR=build-fuzz bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DQVC_WERROR=ON -DQVC_FUZZ=ON \
    -DQVC_BUILD_WINDOW=OFF -DQVC_BUILD_TESTS=OFF -DQVC_BUILD_BENCH=OFF -DQVC_PACKAGE=OFF -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}"
(cd build-fuzz && ctest --output-on-failure -V 2>&1 | grep -E --line-buffered 'Done [0-9]+ runs|number_of_executed_units|average_exec_per_sec|Test *#|tests passed|tests failed|Error|ERROR|SUMMARY|runtime error' )
