#!/usr/bin/env bash
# Checks the desktop integration from a build folder (default build/): the
# desktop entry and AppStream metainfo validate, cmake --install puts every
# file in place, the .deb names its library dependencies and is lintian-clean,
# two builds of the package scripts/install.sh installs give the same bytes,
# and the program unpacked from it starts, shows its icon and carries the
# WM_CLASS its desktop entry names. Nothing is installed into the system: the
# package is unpacked into a scratch folder, so a copy the user installed
# stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

bash scripts/install-deps.sh test
source "$build_dir/product.sh"
source scripts/xvfb-lib.sh
passed=0 failed=0
check() { # NAME COMMAND...
    local name=$1; shift
    if "$@"; then echo "PASS   : $name"; passed=$((passed + 1)); else echo "FAIL!  : $name"; failed=$((failed + 1)); fi
}

# lintian 2.116 leaves an mldbm-* file in /tmp whatever TMPDIR says: those
# that appear while it runs are removed after it, and on any exit.
lintian_before=""
remove_lintian_leftovers() {
    local left
    [ -n "$lintian_before" ] || return 0
    for left in /tmp/mldbm-*; do
        [ -e "$left" ] && ! grep -qxF "$left" <<<"$lintian_before" && rm -f "$left"
    done
    return 0
}
scratch=$(mktemp -d)
trap 'kill "${program_pid:-}" "${XVFB_PID:-}" 2>/dev/null || true; rm -rf "$scratch"; remove_lintian_leftovers' EXIT
# A run that is stopped cleans up too.
trap 'exit 1' INT TERM HUP
stage="$scratch/stage" unpacked="$scratch/unpacked"
DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr >/dev/null
id=$QVC_DESKTOP_ID
installed_files() {
    [ -x "$stage/usr/bin/$QVC_EXECUTABLE" ] &&
    [ -f "$stage/usr/share/applications/$id.desktop" ] &&
    [ -f "$stage/usr/share/metainfo/$id.metainfo.xml" ] &&
    [ -f "$stage/usr/share/icons/hicolor/scalable/apps/$id.svg" ] &&
    [ -f "$stage/usr/share/man/man1/$QVC_EXECUTABLE.1.gz" ] || return 1
    local size
    for size in $QVC_ICON_SIZES; do
        file "$stage/usr/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "$size x $size" || return 1
    done
}
check "cmake --install puts the program, entry, metainfo, icons and man page in place" installed_files
check "desktop-file-validate" desktop-file-validate "$stage/usr/share/applications/$id.desktop"
# What it says on success goes to the log; on failure it shows.
quiet() { # COMMAND...
    local said
    said=$("$@" 2>&1) && { echo "$said" >>"${QVC_LOG:-/dev/null}"; return 0; }
    echo "$said"
    return 1
}
check "appstreamcli validate --no-net" quiet appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml"
man_page_says_it() {
    local text
    text=$(zcat "$stage/usr/share/man/man1/$QVC_EXECUTABLE.1.gz")
    grep -q 'settings file of the Velmora emulator' <<<"$text" && grep -q 'takes no options' <<<"$text"
}
check "the man page says what the program does and that it takes no options" man_page_says_it

(cd "$build_dir" && cpack >>"${QVC_LOG:-/dev/null}" 2>&1)
deb=$(ls -t "$build_dir/${QVC_EXECUTABLE}_${QVC_VERSION}"_*.deb | head -n 1)
depends_on_qt() { dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6'; }
check "the .deb names its library dependencies" depends_on_qt
lintian_clean() {
    local tags
    # (A line even when /tmp holds none, so the snapshot is never empty.)
    lintian_before=$(printf '%s\n' "-" /tmp/mldbm-*)
    tags=$(lintian "$deb" 2>/dev/null | grep -E '^(E|W):' || true)
    remove_lintian_leftovers
    [ -z "$tags" ] || { echo "$tags"; return 1; }
}
check "lintian reports no error and no warning" lintian_clean
# Every License line of the copyright file (its files' and its text's).
licence_from_one_place() {
    local licence stated
    licence=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/metainfo/$id.metainfo.xml" |
        sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p')
    stated=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$QVC_EXECUTABLE/copyright" |
        sed -n 's/^License: //p' | sort -u)
    [ -n "$licence" ] && [ "$stated" = "$licence" ] || { echo "    metainfo: \"$licence\"; copyright: \"${stated//$'\n'/\", \"}\""; return 1; }
}
check "the copyright file states the licence the metainfo declares" licence_from_one_place

# Two builds of the installed package, as differently as one machine can make
# them, in folders of their own beside this one.
check "two builds of this commit (other folders, times, umask and language) give the same .deb byte for byte" \
    bash scripts/check-reproducible.sh "$build_dir/reproducible"

# The program as the package has it, started from a scratch folder.
dpkg-deb -x "$deb" "$unpacked"
mkdir -p "$scratch/home" && mkdir -m 700 "$scratch/runtime"
starts_with_icon_and_class() {
    start_xvfb || return 1
    HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=xcb \
        "$unpacked/usr/bin/$QVC_EXECUTABLE" >/dev/null 2>&1 &
    program_pid=$!
    local window wm_class startup_class
    window=$(wait_for_window "$QVC_WINDOW_TITLE") || return 1
    wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"$/\2/p')
    startup_class=$(sed -n 's/^StartupWMClass=//p' "$unpacked/usr/share/applications/$id.desktop")
    echo "    WM_CLASS class: \"$wm_class\"; StartupWMClass: \"$startup_class\""
    [ -n "$wm_class" ] && [ "$wm_class" = "$startup_class" ] || return 1
    # -len: xprop shows only the start of a long property otherwise. The
    # icon comes once the first frame is shown: up to 10 s are given.
    for _ in $(seq 100); do
        xprop -len 4000000 -id "$window" _NET_WM_ICON | grep -q 'Icon (256 x 256)' && return 0
        sleep 0.1
    done
    echo "    no 256 x 256 icon in _NET_WM_ICON within 10 s"
    return 1
}
check "the unpacked program starts, shows its icon, and its WM_CLASS is the entry's StartupWMClass" \
    starts_with_icon_and_class

echo "desktop integration: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
