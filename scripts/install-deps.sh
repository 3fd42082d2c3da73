#!/usr/bin/env bash
# Installs what building (build) or testing (test) needs, through one local
# metapackage each: quelt-velmora-config-build-deps, whose Depends are
# scripts/build-packages.txt, and quelt-velmora-config-test-deps, from
# scripts/test-packages.txt. apt-get installs what the system lacks as
# automatically installed, and the metapackage lists what it brought in, so
# that scripts/remove-deps.sh removes exactly that again: neither a package
# the user had before nor one the system still needs (fonts-dejavu-core,
# which fontconfig needs).
# The metapackage is written with dpkg-deb, part of dpkg itself: equivs would
# first bring 83 packages of its own (debhelper, ...) to install and remove.
# A changed list gives another version, which is installed over the old one.
# With QVC_ALSO_BROUGHT (a file of package names, one a line) those are added
# to the list: what installing the program brings in besides (see
# scripts/install.sh).
# Usage: scripts/install-deps.sh build|test
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh

kind=${1:-}
list=scripts/$kind-packages.txt
if [ $# -ne 1 ] || [ ! -f "$list" ]; then
    echo "Usage: scripts/install-deps.sh build|test (a package they need goes into scripts/build-packages.txt or scripts/test-packages.txt)" >&2
    exit 2
fi
name=$(qvc_deps "$kind")
depends=$(grep -v '^#' "$list" | xargs | sed 's/ /, /g')
version=1+$(printf '%s' "$depends" | sha256sum | cut -c 1-12)
record=usr/share/doc/$name/brought-in
also=${QVC_ALSO_BROUGHT:-/dev/null}
recorded() { [ -z "$(comm -23 <(sort -u "$also") <(sort -u "/$record" 2>/dev/null))" ]; }
[ "$(dpkg-query -W -f='${Version} ${db:Status-Abbrev}' "$name" 2>/dev/null)" = "$version ii " ] && recorded && exit 0
qvc_log_start "${BUILD_DIR:-build}/install-deps.log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package() { # the metapackage, with the list of what it brought in so far
    mkdir -p "$work/$name/DEBIAN" "$(dirname "$work/$name/$record")"
    cat >"$work/$name/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: all
Section: metapackages
Priority: optional
Maintainer: $(qvc_top QVC_AUTHOR) <$(qvc_top QVC_CONTACT)>
Depends: $depends
Description: what $kind of $(qvc_top QVC_APP_NAME) needs
 Installed by scripts/install-deps.sh $kind from the source tree. Remove it,
 and every package it brought in, with scripts/remove-deps.sh.
CONTROL
    sort -u "$@" >"$work/$name/$record"
    dpkg-deb --root-owner-group --build "$work/$name" "$work/$name.deb" >/dev/null
}

qvc_say "Installing what $kind needs: $name ($(wc -w <<<"${depends//,/}") packages named)"
# Package lists are fetched once per run: a script that installs several times
# exports QVC_APT_UPDATED as a file of its own (see scripts/test.sh).
if [ -z "${QVC_APT_UPDATED:-}" ] || [ ! -s "$QVC_APT_UPDATED" ]; then
    qvc_say "   fetching the package lists"
    qvc_apt update
    [ -n "${QVC_APT_UPDATED:-}" ] && echo updated >"$QVC_APT_UPDATED"
fi
# What this install brings in (apt's new packages, not its upgrades), added to
# what an earlier version brought: scripts/remove-deps.sh removes those that
# nothing else needs, also where apt would keep one for a package that merely
# recommends or suggests it.
package /dev/null
touch "$work/before"
[ -f "/$record" ] && cp "/$record" "$work/before"
apt-get install -s --no-install-recommends --allow-downgrades "$work/$name.deb" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) (.*/\1/p' | grep -vx "$name" >"$work/new" || true
package "$work/before" "$work/new" "$also"
# A list changed back gives an older version; a longer record, the same one.
qvc_apt_install --allow-downgrades --reinstall "$work/$name.deb"
