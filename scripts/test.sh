#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#  1. the QtTest suites of the normal build, warnings as errors;
#  2. the real program driven through its accessibility tree on Xvfb;
#  3. the desktop entry, metainfo and .deb (unpacked into a scratch folder,
#     nothing installed into the system, and started from there);
#  4. the QtTest suites under AddressSanitizer and UndefinedBehaviorSanitizer;
#  5. a clang build of the reader's fuzz target: its seed corpus, then a
#     bounded fuzzing run (FUZZ_SECONDS, 60 by default).
# At the end it lists every test case that was skipped, with its reason.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# Package lists are fetched once for the whole run (see install-deps.sh).
QVC_APT_UPDATED=$(mktemp)
export QVC_APT_UPDATED
skipped=$(mktemp)
trap 'rm -f "$QVC_APT_UPDATED" "$skipped"' EXIT

# Runs a build folder's suites; the skipped cases are noted for the summary
# (ctest keeps every suite's whole output in its JUnit file).
run_suites() { # BUILD_DIR [VAR=VALUE...]
    local dir=$1; shift
    (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" --test-output-size-passed 100000000 \
        --output-junit junit.xml)
    grep -o 'SKIP   : .*' "$dir/junit.xml" | sed "s|^|$dir: |" >>"$skipped" || true
}

echo "== tests"
# The benchmark builds only with inih (one of its peers): install it so the
# benchmark is compiled, warnings as errors, here too, not only by bench.sh.
# The window's font is fitted with Debian's default face and its condensed
# cut, and with KDE's; its colours are read under qt6ct's dark schemes and
# GTK's (Qt's GTK theme, on Xvfb); it runs on a Wayland compositor (weston,
# headless, natively and through XWayland; and on Xvfb, where xdotool moves
# the pointer over its title bar); Qt's texts are read in German, French and
# Hebrew (Debian's Qt translations).
bash scripts/install-deps.sh libinih-dev fonts-dejavu-extra fonts-noto-core qt6ct qt6-gtk-platformtheme xvfb \
    weston qt6-wayland xwayland xdotool qt6-translations-l10n
BUILD_DIR=build bash scripts/build.sh -DQVC_WERROR=ON
run_suites build

echo "== the real program through its accessibility tree"
bash scripts/blackbox.sh build

echo "== desktop integration"
bash scripts/check-package.sh build

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_DIR=build-asan bash scripts/build.sh -DQVC_WERROR=ON -DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF
run_suites build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== fuzzing the reader"
bash scripts/install-deps.sh clang libclang-rt-14-dev
BUILD_DIR=build-fuzz bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DQVC_WERROR=ON -DQVC_FUZZ=ON \
    -DQVC_BUILD_WINDOW=OFF -DQVC_BUILD_TESTS=OFF -DQVC_BUILD_BENCH=OFF -DQVC_PACKAGE=OFF -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}"
(cd build-fuzz && ctest --output-on-failure -V 2>&1 | grep -E --line-buffered 'Done [0-9]+ runs|number_of_executed_units|average_exec_per_sec|Test *#|tests passed|tests failed|Error|ERROR|SUMMARY|runtime error' )

echo "== skipped"
if [ -s "$skipped" ]; then cat "$skipped"; else echo "nothing skipped"; fi
