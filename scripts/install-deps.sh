#!/usr/bin/env bash
# Installs, with apt-get, whichever of the given Debian packages are missing.
# Usage: scripts/install-deps.sh PACKAGE...
# Package lists are fetched once per run: a script that calls this several
# times exports QVC_APT_UPDATED as a file of its own (see scripts/test.sh);
# the first call that installs anything fetches them and writes the file.
set -euo pipefail

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# env carries the setting through sudo, which would drop it from the environment.
apt=($sudo env DEBIAN_FRONTEND=noninteractive apt-get)
echo "Installing: ${missing[*]}"
if [ -z "${QVC_APT_UPDATED:-}" ] || [ ! -s "$QVC_APT_UPDATED" ]; then
    "${apt[@]}" update -qq
    [ -n "${QVC_APT_UPDATED:-}" ] && echo updated >"$QVC_APT_UPDATED"
fi
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
