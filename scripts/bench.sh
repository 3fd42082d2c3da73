#!/usr/bin/env bash
# Installs what is missing, builds optimised and prints the benchmark tables.
# Pinned to one core (when taskset is there), so other work on the machine
# disturbs the figures less.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh libinih-dev
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DQVC_BUILD_TESTS=OFF -DQVC_PACKAGE=OFF
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')")
# A home and runtime folder of its own, so the windows it opens write nothing
# of the user's and Qt makes no /tmp/runtime-* folder.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime "${pin[@]}" build-release/bench/bench "$@"
