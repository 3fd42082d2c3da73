#!/usr/bin/env bash
# Lists what no test runs: builds the QtTest suites with gcc's coverage into
# build-coverage/ (or $BUILD_DIR), runs them (extra arguments go to ctest, e.g.
# -R tst_reader), and prints, for the product (safesave/, settings/, window/,
# app/), the lines no test ran and the lines with a branch no test took, each
# with its source text, then the totals per file. A developer's tool for finding what to
# test: nothing checks its figures.
# Usage: scripts/coverage.sh [CTEST ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-coverage}
# The suites' own needs (as scripts/test.sh installs them, gcovr among them).
bash scripts/install-deps.sh test
bash scripts/test-fonts.sh "$build_dir/test-fonts"
# Unoptimised, so that each line counts where it stands.
BUILD_DIR=$build_dir bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage \
    -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage \
    -DCMAKE_MODULE_LINKER_FLAGS=--coverage -DQVC_BUILD_BENCH=OFF -DQVC_PACKAGE=OFF

# The counts of an earlier run would add up with this one's.
find "$build_dir" -name '*.gcda' -delete
status=0
(cd "$build_dir" && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
[ "$status" -eq 0 ] || echo "coverage: some tests failed; what follows is what the run reached" >&2

# Branches that only an exception or unreachable code takes are left out:
# the product throws none of its own.
filters=(--filter 'safesave/' --filter 'settings/' --filter 'window/' --filter 'app/'
         --exclude-throw-branches --exclude-unreachable-branches)
gcovr -r . "$build_dir" "${filters[@]}" --json -o "$build_dir/coverage.json"
python3 - "$build_dir/coverage.json" <<'EOF'
import json, sys
for entry in sorted(json.load(open(sys.argv[1]))["files"], key=lambda e: e["file"]):
    path = entry["file"]
    source = open(path, encoding="utf-8", errors="replace").read().splitlines()
    for line in entry["lines"]:
        if line.get("gcovr/noncode") or line.get("gcovr/excluded"):
            continue
        number = line["line_number"]
        text = source[number - 1].strip() if number <= len(source) else ""
        branches = line["branches"]
        untaken = sum(1 for branch in branches if branch["count"] == 0)
        if line["count"] == 0:
            print(f"{path}:{number}: never run: {text}")
        elif untaken:
            print(f"{path}:{number}: {untaken} of {len(branches)} branches never taken: {text}")
EOF
echo
gcovr -r . "$build_dir" "${filters[@]}" --txt - | sed -n '/^File/,$p'
gcovr -r . "$build_dir" "${filters[@]}" -b --txt - | sed -n '/^File/,$p'
exit "$status"
