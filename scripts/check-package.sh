#!/usr/bin/env bash
# Checks the desktop integration from a build folder (default build/): the
# desktop entry and AppStream metainfo validate, cmake --install puts every
# file in place, and the .deb installs with its dependencies and starts.
# Needs root (or sudo) for the package install, which it undoes afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}

bash scripts/install-deps.sh desktop-file-utils appstream dpkg-dev file xvfb xauth x11-utils
source scripts/xvfb-lib.sh
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
passed=0 failed=0
check() { # NAME COMMAND...
    local name=$1; shift
    if "$@"; then echo "PASS   : $name"; passed=$((passed + 1)); else echo "FAIL!  : $name"; failed=$((failed + 1)); fi
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"; kill "${program_pid:-}" "${XVFB_PID:-}" 2>/dev/null || true' EXIT
DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr >/dev/null
id=org.example.QueltVelmoraConfig
installed_files() {
    [ -x "$stage/usr/bin/quelt-velmora-config" ] &&
    [ -f "$stage/usr/share/applications/$id.desktop" ] &&
    [ -f "$stage/usr/share/metainfo/$id.metainfo.xml" ] &&
    [ -f "$stage/usr/share/icons/hicolor/scalable/apps/$id.svg" ] &&
    file "$stage/usr/share/icons/hicolor/48x48/apps/$id.png" | grep -q '48 x 48'
}
check "cmake --install puts the program, entry, metainfo and icons in place" installed_files
check "desktop-file-validate" desktop-file-validate "$stage/usr/share/applications/$id.desktop"
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml"

(cd "$build_dir" && cpack >/dev/null)
deb=$(ls -t "$build_dir"/quelt-velmora-config_*.deb | head -n 1)
depends_on_qt() { dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6'; }
check "the .deb names its library dependencies" depends_on_qt

installs_and_starts() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$(realpath "$deb")" >/dev/null || return 1
    start_xvfb || return 1
    QT_QPA_PLATFORM=xcb /usr/bin/quelt-velmora-config >/dev/null 2>&1 &
    program_pid=$!
    local started=0
    wait_for_window "Quelt Velmora Config v0.113.1" >/dev/null && started=1
    kill "$program_pid" "$XVFB_PID" 2>/dev/null || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq quelt-velmora-config >/dev/null || return 1
    [ "$started" -eq 1 ]
}
check "the .deb installs and the program starts from it" installs_and_starts

echo "desktop integration: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
