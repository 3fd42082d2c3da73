#!/usr/bin/env bash
# Installs what is missing, builds optimised and prints the benchmark tables.
# The programs measured are pinned to one core and the display servers to
# another (when taskset is there), so other work on the machine disturbs the
# figures less.
set -euo pipefail
cd "$(dirname "$0")/.."

# A home and runtime folder of its own, so the windows it opens write nothing
# of the user's and Qt makes no /tmp/runtime-* folder; and package lists
# fetched once for the whole run (see install-deps.sh).
home=$(mktemp -d)
xvfb="" weston=""
trap 'for server in $xvfb $weston; do kill "$server" 2>/dev/null; done; rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
export QVC_APT_UPDATED=$home/apt-updated
bash scripts/install-deps.sh test
BUILD_DIR=build-release bash scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DQVC_BUILD_TESTS=OFF -DQVC_PACKAGE=OFF
# The programs measured run on the first processor this script may use; the
# display servers and the observer on the second, when there is one.
pin=() server_pin=()
if command -v taskset >/dev/null; then
    cpus=$(python3 -c 'import os; print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')
    read -r app_cpu server_cpu _ <<<"$cpus"
    pin=(taskset -c "$app_cpu")
    server_pin=(taskset -c "${server_cpu:-$app_cpu}")
fi
environment=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime")
# env execs the command, so a server started with it in the background has $!
# for its pid.
run() { env "${environment[@]}" "$@"; }
# Sections may be named to run only those: the benchmark's own (load memory
# startup responsive) and frames (the first frame seen from outside).
sections=("$@")
own=()
for section in "$@"; do [ "$section" = frames ] || own+=("$section"); done
if [ $# -eq 0 ] || [ ${#own[@]} -gt 0 ]; then
    run "${pin[@]}" build-release/bench/bench "${own[@]}"
fi

# The first frame as the display server sees it, from outside the process:
# the program against the plain Qt window (the benchmark's, built with the
# same flags), in turn, the order swapped every round; the figure is the
# median of the rounds' ratios, which holds while the machine's speed drifts.
rounds=${BENCH_ROUNDS:-31}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# first_frames NAME OBSERVER...: prints "ours plain ratio" medians, in ms.
first_frames() {
    local name=$1 i ours plain
    shift
    : >"$home/$name.rounds"
    for ((i = 0; i < rounds; i++)); do
        if ((i % 2)); then
            plain=$(run "${server_pin[@]}" "$@" "${pin[@]}" build-release/bench/bench --show-plain)
            ours=$(run "${server_pin[@]}" "$@" "${pin[@]}" build-release/app/quelt-velmora-config)
        else
            ours=$(run "${server_pin[@]}" "$@" "${pin[@]}" build-release/app/quelt-velmora-config)
            plain=$(run "${server_pin[@]}" "$@" "${pin[@]}" build-release/bench/bench --show-plain)
        fi
        echo "$ours $plain" >>"$home/$name.rounds"
    done
    echo "$(awk '{ print $1 / 1e6 }' "$home/$name.rounds" | median)" \
        "$(awk '{ print $2 / 1e6 }' "$home/$name.rounds" | median)" \
        "$(awk '{ print $1 / $2 }' "$home/$name.rounds" | median)"
}
frame_row() { # WHAT "ours plain ratio"
    read -r ours plain ratio <<<"$2"
    verdict=$(awk -v r="$ratio" 'BEGIN { print r <= 1.0 ? "met, and the aim" : r <= 1.05 ? "met" : "MISSED" }')
    printf '%-36s %9.1f ms %9.1f ms %7.2fx  goal <= 1.05x (aim 1x): %s\n' "$1" "$ours" "$plain" "$ratio" "$verdict"
}
wants() { [ ${#sections[@]} -eq 0 ] || [[ " ${sections[*]} " == *" $1 "* ]]; }
frames_run=0
outside_frames() {
    echo
    if [ ! -x build-release/bench/firstframe ]; then
        echo "First frame seen from outside: skipped, bench/firstframe was not built (libxcb-damage0-dev)"
        return
    fi
    local socket=bench-wayland-$((++frames_run))
    echo "First frame, seen from outside: $rounds rounds in turn, programs on CPU ${app_cpu:-any}, servers on CPU ${server_cpu:-${app_cpu:-any}}..."
    # X11: an Xvfb of its own, on the display it picks, reached by its
    # abstract socket alone (no /tmp/.X11-unix is left behind).
    env "${environment[@]}" "${server_pin[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix 3>"$home/display" >/dev/null 2>&1 &
    xvfb=$!
    for ((i = 0; i < 100; i++)); do
        display=$(grep -x '[0-9][0-9]*' "$home/display" || true)
        [ -n "$display" ] && break
        sleep 0.1
    done
    [ -n "$display" ] || { echo "Xvfb gave no display within 10 s"; kill "$xvfb"; exit 1; }
    x11=$(export DISPLAY=:$display QT_QPA_PLATFORM=xcb; first_frames x11 build-release/bench/firstframe x11 --)
    kill "$xvfb"
    wait "$xvfb" || true
    xvfb=""
    # Wayland: weston, headless, noting the frames its clients commit in its timeline.
    : >"$home/weston.log"
    env "${environment[@]}" "${server_pin[@]}" weston --backend=headless-backend.so --width=1280 --height=1024 --socket="$socket" \
        --idle-time=0 -l timeline --log="$home/weston.log" >/dev/null 2>&1 &
    weston=$!
    for ((i = 0; i < 100; i++)); do
        [ -S "$home/runtime/$socket" ] && break
        sleep 0.1
    done
    wayland=$(unset DISPLAY; export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
              first_frames wayland build-release/bench/firstframe weston "$home/weston.log" --)
    kill "$weston"
    wait "$weston" || true
    weston=""
    printf '%-36s %12s %12s %8s\n' "start to first frame" "ours" "plain Qt" "ratio"
    frame_row "X11 (Xvfb, its DAMAGE events)" "$x11"
    frame_row "Wayland (weston, its timeline)" "$wayland"
}
if wants frames; then
    outside_frames
fi

# Start-up again with the fonts of a desktop. Every font size a window uses is
# matched against every installed face, so this machine's few fonts would hide
# what hundreds cost. The packages are only unpacked into the scratch home,
# with the system's font configuration plus their folder and a cache folder of
# their own: nothing is installed and no system cache is written.
if wants startup || wants frames; then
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
    if wants startup; then
        run "${pin[@]}" build-release/bench/bench startup
    fi
    if wants frames; then
        outside_frames
    fi
fi
