#!/usr/bin/env bash
# Removes what scripts/install-deps.sh installed: the metapackages
# quelt-velmora-config-build-deps and quelt-velmora-config-test-deps (those
# installed), and the packages they brought in that nothing else needs.
# `apt-get purge --autoremove` alone would keep some of those: apt keeps a
# package that an installed one merely recommends or suggests (git recommends
# patch, perl suggests make), though the system did without it before. A
# package the system had before, or that another one depends on, stays; so
# does what the editor needs and recommends while it is installed.
# Usage: scripts/remove-deps.sh [build] [test] (both by default)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
qvc_log_start build/remove-deps.log

kinds=("$@")
[ $# -gt 0 ] || kinds=(build test)
metas=() brought=()
for kind in "${kinds[@]}"; do
    name=$(qvc_deps "$kind")
    dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null | grep -q '^.i' || continue
    metas+=("$name")
    mapfile -t -O "${#brought[@]}" brought <"/usr/share/doc/$name/brought-in"
done
[ ${#metas[@]} -gt 0 ] || { echo "Nothing to remove: neither metapackage is installed."; exit 0; }

relaxed=(-o APT::AutoRemove::RecommendsImportant=false -o APT::AutoRemove::SuggestsImportant=false)
removed() { apt-get -s purge "$@" 2>/dev/null | sed -n 's/^Purg \([^ :]*\).*/\1/p' | sort -u; }
# What they brought in that nothing depends on once they are gone, counting
# no Recommends or Suggests; and what plain --autoremove would take of the
# packages they depend on (one that another install brought in first, its
# Recommends, say). Named one by one, not by --autoremove, which would also
# take what the system had left over before.
closure=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${metas[@]}" 2>/dev/null | grep -v '^[ <]' | sed 's/:.*//' | sort -u)
extra=$( (comm -12 <(removed --autoremove "${relaxed[@]}" "${metas[@]}") <(printf '%s\n' "${brought[@]}" | sort -u)
          comm -12 <(removed --autoremove "${metas[@]}") <(echo "$closure")) | grep -vxF -f <(printf '%s\n' "${metas[@]}") |
        sort -u)
mapfile -t extra <<<"$extra"
[ -n "${extra[0]}" ] || extra=()
# The editor, where it stays, keeps what it needs and recommends, though
# scripts/install.sh recorded them with what building brought in.
if dpkg-query -W -f='${db:Status-Abbrev}' "$(qvc_top QVC_EXECUTABLE)" 2>/dev/null | grep -q '^.i'; then
    keep=$(apt-cache depends --recurse --installed --no-suggests --no-conflicts --no-breaks --no-replaces \
        --no-enhances "$(qvc_top QVC_EXECUTABLE)" 2>/dev/null | grep -v '^[ <]' | sed 's/:.*//' | sort -u)
    mapfile -t extra < <(printf '%s\n' "${extra[@]}" | grep -vxF -f <(echo "$keep") | grep -v '^$' || true)
fi
# Whatever apt would remove with them must be theirs too.
foreign=$(comm -23 <(removed "${metas[@]}" "${extra[@]}") <(printf '%s\n' "${metas[@]}" "${brought[@]}" "$closure" | sort -u))
if [ -n "$foreign" ]; then
    echo "Not removing: apt would also remove packages the metapackages did not bring in:" $foreign >&2
    exit 1
fi
qvc_say "Removing ${metas[*]} and the ${#extra[@]} packages they brought in"
qvc_apt purge -y "${metas[@]}" "${extra[@]}"
