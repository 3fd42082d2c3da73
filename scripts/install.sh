#!/usr/bin/env bash
# Installs what building needs, builds the package in build-install/ (only
# what it holds: no test suites, benchmark or fuzz target) and installs
# exactly the file this build made, with apt-get (through sudo unless root).
# The same command updates after a `git pull` and, after going back to an
# older commit, puts that older build in place: a package of the same or a
# lower version replaces the one installed. With QVC_PACKAGE_ONLY=1 it stops
# before installing.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
build_dir=build-install
QVC_LOG=""
qvc_log_start "$build_dir/install.log"
QVC_APT_UPDATED=$(mktemp)
export QVC_APT_UPDATED
trap 'rm -f "$QVC_APT_UPDATED"' EXIT

# Where the editor is installed already, with the build's packages removed
# since (scripts/remove-deps.sh keeps the editor), what it alone keeps
# installed came in with it: it goes into the record too, as the record it
# was in went with them.
also=$(mktemp)
trap 'rm -f "$QVC_APT_UPDATED" "$also"' EXIT
if dpkg-query -W -f='${db:Status-Abbrev}' "$(qvc_top QVC_EXECUTABLE)" 2>/dev/null | grep -q '^.i'; then
    apt-get -s purge --autoremove "$(qvc_top QVC_EXECUTABLE)" 2>/dev/null | sed -n 's/^Purg \([^ :]*\).*/\1/p' |
        grep -vx "$(qvc_top QVC_EXECUTABLE)" >"$also" || true
fi
bash scripts/build-package.sh "$build_dir"
source "$build_dir/product.sh"
deb=$build_dir/${QVC_EXECUTABLE}_${QVC_VERSION}_$(dpkg --print-architecture).deb
# scripts/check-clean-install.sh wants the package only.
[ -z "${QVC_PACKAGE_ONLY:-}" ] || exit 0
# What installing it brings in besides (what it recommends, and what those
# need) goes into the record of what building brought in, so that
# scripts/remove-deps.sh removes it too: apt's --autoremove keeps Qt's
# translations while Qt's library, which recommends them too, is there.
apt-get install -s --install-recommends --reinstall --allow-downgrades "$PWD/$deb" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) (.*/\1/p' | grep -vx "$QVC_EXECUTABLE" >>"$also" || true
QVC_ALSO_BROUGHT=$also bash scripts/install-deps.sh build
# With what the package recommends (its fonts, Qt's translations), as apt
# installs a package by default.
qvc_stage "install $deb" qvc_apt_install --install-recommends --reinstall --allow-downgrades "$deb"
qvc_say "Installed: $(dpkg-query -W -f='${Package} ${Version}' "$QVC_EXECUTABLE"); start it with $QVC_EXECUTABLE"
