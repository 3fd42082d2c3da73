#!/usr/bin/env bash
# Downloads the fonts the suites need (DejaVu's serif and condensed cuts, Noto
# Sans) and unpacks them into a folder of the build (default
# build/test-fonts), where the suites' own font configuration (tests/fonts.conf.in)
# adds them to the system's. Nothing is installed: the desktop's fonts and
# its default face stay as they are.
# Usage: scripts/test-fonts.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
dir=${1:-build/test-fonts}
qvc_log_start "$dir/../test-fonts.log"
packages=(fonts-dejavu-extra fonts-noto-core)
[ "$(cat "$dir/packages" 2>/dev/null)" = "${packages[*]}" ] && exit 0

rm -rf "$dir"
mkdir -p "$dir"
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
# apt-get downloads as the user _apt when run as root: into a folder it owns.
[ "$(id -u)" -ne 0 ] || chown _apt "$download"
qvc_say "   downloading ${packages[*]} for the suites"
(cd "$download" && qvc_apt_progress_of apt-get download "${packages[@]}")
for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
echo "${packages[*]}" >"$dir/packages"
qvc_say "   fonts for the suites: $(find "$dir" -name '*.tt[fc]' | wc -l) files in $dir"
