#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test:
#  1. the QtTest suites of the normal build, warnings as errors;
#  2. the real program driven through its accessibility tree on Xvfb;
#  3. the desktop entry, metainfo and .deb (unpacked into a scratch folder,
#     nothing installed into the system, and started from there; and built
#     twice, to the same bytes); sudo's prompt before apt-get's progress;
#  4. the QtTest suites under AddressSanitizer and UndefinedBehaviorSanitizer;
#  5. a clang build of the reader's fuzz target: its seed corpus, then a
#     bounded fuzzing run (FUZZ_SECONDS, 60 by default) that reports every
#     few seconds.
# At the end it lists every test case that was skipped, with its reason.
# The packages come through two metapackages (scripts/install-deps.sh), the
# suites' fonts are unpacked into build/ (scripts/test-fonts.sh): no default
# of the system changes. The terminal shows each stage with its time and
# progress; the whole output is in build/test.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
QVC_LOG=""
qvc_log_start build/test.log

jobs=${QVC_JOBS:-$(nproc)}
# Package lists are fetched once for the whole run (see install-deps.sh).
QVC_APT_UPDATED=$(mktemp)
export QVC_APT_UPDATED
skipped=$(mktemp)
trap 'rm -f "$QVC_APT_UPDATED" "$skipped"' EXIT
fonts=$PWD/build/test-fonts

# Runs a build folder's suites; the skipped cases are noted for the summary
# (ctest keeps every suite's whole output in its JUnit file).
run_suites() { # BUILD_DIR [VAR=VALUE...]
    local dir=$1 status=0
    shift
    (cd "$dir" && env "$@" ctest --output-on-failure -j "$jobs" --test-output-size-passed 100000000 \
        --output-junit junit.xml) 2>&1 | tee -a "$QVC_LOG" || status=$?
    grep -o 'SKIP   : .*' "$dir/junit.xml" | sed "s|^|$dir: |" >>"$skipped" || true
    return "$status"
}

# The benchmark builds only with inih (one of its peers): the test packages
# have it, so the benchmark is compiled, warnings as errors, here too. The
# window's font is fitted with Debian's default face, its serif and
# condensed cuts, and Noto Sans; its colours are read under qt6ct's dark
# schemes and GTK's (Qt's GTK theme, on Xvfb); it runs on a Wayland
# compositor (weston, headless, natively and through XWayland; and on Xvfb,
# where xdotool moves the pointer over its title bar); Qt's texts are read
# in German, French and Hebrew (Debian's Qt translations).
packages() {
    bash scripts/install-deps.sh build
    bash scripts/install-deps.sh test
    bash scripts/test-fonts.sh "$fonts"
    bash scripts/test-tools.sh build/test-tools
}
qvc_stage "packages" packages

tests() {
    BUILD_DIR=build bash scripts/build.sh -DQVC_WERROR=ON -DQVC_TEST_FONTS="$fonts"
    run_suites build
}
qvc_stage "tests" tests

qvc_stage "the real program through its accessibility tree" bash scripts/blackbox.sh build

qvc_stage "desktop integration" bash scripts/check-package.sh build

# The prompt of the sudo that the scripts' apt-get goes through.
qvc_stage "the scripts' sudo prompt" python3 scripts/check-sudo-prompt.py

sanitized() {
    BUILD_DIR=build-asan bash scripts/build.sh -DQVC_WERROR=ON -DQVC_SANITIZE=ON -DQVC_BUILD_BENCH=OFF \
        -DQVC_TEST_FONTS="$fonts"
    run_suites build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
}
qvc_stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer" sanitized

# clang++-14 by its own name: the clang package, which would give the plain
# name, also makes itself the system's c++.
fuzzing() {
    BUILD_DIR=build-fuzz bash scripts/build.sh -DCMAKE_CXX_COMPILER=clang++-14 -DQVC_WERROR=ON -DQVC_FUZZ=ON \
        -DQVC_BUILD_WINDOW=OFF -DQVC_BUILD_TESTS=OFF -DQVC_BUILD_BENCH=OFF -DQVC_PACKAGE=OFF \
        -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}"
    local mark status=0
    mark=$(($(stat -c %s "$QVC_LOG") + 1))
    # The target's own status line every 5 s (its rate, the edges and
    # features it reached, the paths it took); those lines, what broke if
    # anything did and libFuzzer's figures at the end. Only the fuzz tests,
    # and none is a failure: a build folder configured otherwise by hand
    # would run other tests here, or none, and pass.
    (cd build-fuzz && QVC_BEAT=5 QVC_BEAT_MATCH='^[0-9]+: fuzz_reader: [0-9]+ s|Test *#' qvc_quietly "fuzzing" \
        ctest --output-on-failure -V -R '^fuzz_reader_' --no-tests=error) || status=$?
    tail -c +"$mark" "$QVC_LOG" | grep -E 'fuzz_reader:|Done [0-9]+ runs|number_of_executed_units|average_exec_per_sec|Test *#|tests passed|tests failed|Error|ERROR|SUMMARY|runtime error' |
        sed 's/^/   /'
    return "$status"
}
qvc_stage "fuzzing the reader" fuzzing

qvc_say "== skipped"
if [ -s "$skipped" ]; then tee -a "$QVC_LOG" <"$skipped"; else qvc_say "nothing skipped"; fi
