#!/usr/bin/env bash
# Runs one run of a suite as CTest runs it (its environment, and a virtual
# display where it has one), with QtTest arguments of your own: a test
# function, one row of it, more output.
# Usage: scripts/suite.sh [-B BUILD_DIR] RUN [QTEST_ARGUMENT...]
#   bash scripts/suite.sh tst_layout                  the whole suite
#   bash scripts/suite.sh tst_layout geometry:cmbDDS  one row of one function
#   bash scripts/suite.sh tst_languages_he_IL -v2     a run in Hebrew, every step
#   bash scripts/suite.sh -B build-asan tst_reader items
# RUN is a name `ctest -N` lists in the build folder (build by default);
# with QtTest arguments they take the place of the test functions the run
# names of its own (tests/CMakeLists.txt). `-functions` and `-datatags` list
# what a suite holds.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build
if [ "${1:-}" = -B ]; then
    build_dir=$2
    shift 2
fi
[ $# -ge 1 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
run=$1
shift
[ -f "$build_dir/CTestTestfile.cmake" ] || { echo "no build in $build_dir: bash scripts/build.sh first" >&2; exit 2; }
# The run's command and environment, as CTest holds them, NUL-separated.
mapfile -d '' -t described < <(cd "$build_dir" && ctest --show-only=json-v1 -R "^${run}\$" | python3 -c '
import json, os, sys
tests = json.load(sys.stdin)["tests"]
if len(tests) != 1:
    sys.exit(f"no run named {sys.argv[1]}: see ctest -N")
test = tests[0]
properties = {p["name"]: p["value"] for p in test.get("properties", [])}
command = test["command"]
# The suite is the first word of the command that is a suite binary; what
# follows it are the test functions the run names of its own.
at = next(i for i, word in enumerate(command) if os.path.basename(word).startswith("tst_"))
out = [properties.get("WORKING_DIRECTORY", "."), str(len(properties.get("ENVIRONMENT", [])))]
out += properties.get("ENVIRONMENT", []) + [str(at + 1)] + command
sys.stdout.write("\0".join(out) + "\0")
' "$run")
[ ${#described[@]} -gt 0 ] || exit 2
folder=${described[0]}
count=${described[1]}
environment=("${described[@]:2:count}")
rest=("${described[@]:2+count}")
binary_end=${rest[0]}
command=("${rest[@]:1}")
if [ $# -gt 0 ]; then
    command=("${command[@]:0:binary_end}" "$@")
fi
cd "$folder"
exec env "${environment[@]}" "${command[@]}"
