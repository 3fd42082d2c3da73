#!/usr/bin/env bash
# Installs what is missing, builds optimised and prints the benchmark tables.
# Pinned to one core (when taskset is there), so other work on the machine
# disturbs the figures less.
set -euo pipefail
cd "$(dirname "$0")/.."

# A home and runtime folder of its own, so the windows it opens write nothing
# of the user's and Qt makes no /tmp/runtime-* folder; and package lists
# fetched once for the whole run (see install-deps.sh).
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export QVC_APT_UPDATED=$home/apt-updated
bash scripts/install-deps.sh test
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DQVC_BUILD_TESTS=OFF -DQVC_PACKAGE=OFF
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')")
run() {
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime "$@"
}
run "${pin[@]}" build-release/bench/bench "$@"

# Start-up again with the fonts of a desktop. Every font size a window uses is
# matched against every installed face, so this machine's few fonts would hide
# what hundreds cost. The packages are only unpacked into the scratch home,
# with the system's font configuration plus their folder and a cache folder of
# their own: nothing is installed and no system cache is written.
if [ $# -eq 0 ] || [[ " $* " == *" startup "* ]]; then
    fonts=$home/fonts
    mkdir -p "$fonts/cache" "$fonts/root"
    packages=(fonts-noto-core fonts-noto-ui-core fonts-liberation2 fonts-freefont-ttf)
    if ! (cd "$fonts" && apt-get download -qq "${packages[@]}" 2>/dev/null); then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        (cd "$fonts" && apt-get download -qq "${packages[@]}" 2>/dev/null)
    fi
    for deb in "$fonts"/*.deb; do dpkg -x "$deb" "$fonts/root"; done
    sed -e "s|<cachedir>/var/cache/fontconfig</cachedir>|<cachedir>$fonts/cache</cachedir>|" \
        -e 's|<cachedir prefix="xdg">fontconfig</cachedir>||' -e 's|<cachedir>~/.fontconfig</cachedir>||' \
        -e 's|<include ignore_missing="yes">conf.d</include>|<include ignore_missing="yes">/etc/fonts/conf.d</include>|' \
        -e "s|</fontconfig>|<dir>$fonts/root/usr/share/fonts</dir></fontconfig>|" /etc/fonts/fonts.conf >"$fonts/fonts.conf"
    if grep -q "<cachedir>/var\|prefix=\"xdg\">fontconfig\|~/.fontconfig" "$fonts/fonts.conf"; then
        echo "The system's font configuration is not the one expected: start-up with a desktop's fonts skipped."
        exit 0
    fi
    export FONTCONFIG_FILE=$fonts/fonts.conf
    # The first start builds the fonts' cache: not timed.
    BENCH_SPAWNED_NS=0 QT_QPA_PLATFORM=offscreen run build-release/bench/bench --startup label >/dev/null
    echo
    echo "With a desktop's fonts: the machine's and $(find "$fonts/root" -name '*.tt[fc]' -o -name '*.otf' | wc -l) more font files (${packages[*]})"
    run "${pin[@]}" build-release/bench/bench startup
fi
