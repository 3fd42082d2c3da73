#!/usr/bin/env bash
# Tries the install and the removal as the README tells them, in a fresh
# minimal Debian 12 (debootstrap; git and sudo installed as the README says,
# for a user "ana" of the group sudo whose home is 0700), and compares the
# system after the removal with the system before: the package selections,
# the packages marked as installed by hand, the alternatives, and the face
# fontconfig gives. Each step runs on a terminal of its own, where sudo asks
# for ana's password: its prompt must stay the last line until it is answered
# (scripts/sudo-on-a-terminal.py).
# Ways (all by default):
#   install      scripts/install.sh; apt-get purge --autoremove the editor;
#                scripts/remove-deps.sh
#   tests        the tests' packages, as scripts/test.sh installs them;
#                scripts/remove-deps.sh
#   both         install, then the tests' packages; purge the editor;
#                scripts/remove-deps.sh
#   keep-editor  scripts/install.sh; scripts/remove-deps.sh, after which the
#                editor must still start; then purge --autoremove the editor
#   update-kept  scripts/install.sh; scripts/remove-deps.sh; scripts/install.sh
#                again (an update of the editor kept); purge the editor;
#                scripts/remove-deps.sh
# Slow (it downloads a small Debian and what building needs), so not part of
# test.sh. Needs root. With QVC_BASE=DIR an unpacked fresh system is copied
# from DIR instead of made anew (it is left as it is).
# Usage: sudo scripts/check-removal.sh [WAY...]
set -euo pipefail
cd "$(dirname "$0")/.."
ways=("$@")
[ $# -gt 0 ] || ways=(install tests both keep-editor update-kept)
log=$PWD/build-install/check-removal-$(IFS=-; echo "${ways[*]}").log
mkdir -p build-install
: >"$log"
echo "(the systems' own output goes to $log)"
work=$(mktemp -d)
chmod 755 "$work"
root=""
unmount() {
    [ -n "$root" ] || return 0
    local mount
    for mount in dev/pts proc; do
        ! mountpoint -q "$root/$mount" || umount "$root/$mount"
    done
}
# --one-file-system: never into a mount (the system's /dev/pts) left behind.
trap 'unmount; rm -rf --one-file-system "$work"' EXIT

base=${QVC_BASE:-}
if [ -z "$base" ]; then
    base=$work/base
    echo "Making a minimal Debian 12 with debootstrap"
    debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian >>"$log" 2>&1
fi
in_root() { chroot "$root" "$@" >>"$log" 2>&1; }
as_ana() { # COMMAND (in ana's copy of the tree)
    python3 scripts/sudo-on-a-terminal.py "$root" ana secret "cd ~/quelt-velmora-config && $1" >>"$log" 2>&1
}
state() { # what the removal must leave as it was
    chroot "$root" bash -c 'dpkg --get-selections; echo "== by hand"; apt-mark showmanual
        echo "== alternatives"; update-alternatives --get-selections; ls /etc/alternatives
        echo "== fonts"; if command -v fc-match >/dev/null; then fc-match sans; fc-match mono; else echo "no fontconfig"; fi'
}
passed=0 failed=0
for way in "${ways[@]}"; do
    echo "== $way"
    root=$work/$way
    cp -a "$base" "$root"
    mount -t proc proc "$root/proc"
    # The terminals the steps run on are this system's.
    mount --bind /dev/pts "$root/dev/pts"
    in_root apt-get update
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y sudo git
    in_root useradd -m -s /bin/bash -G sudo ana
    echo ana:secret | chroot "$root" chpasswd
    chmod 700 "$root/home/ana"
    echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
    # The tree as a clone has it (the committed files and the changes to them).
    mkdir "$root/home/ana/quelt-velmora-config"
    git ls-files -z | xargs -0 cp --parents -t "$root/home/ana/quelt-velmora-config"
    chroot "$root" chown -R ana:ana /home/ana/quelt-velmora-config
    state >"$work/before"
    ok=1
    step() { # TEXT COMMAND
        echo "   $1"
        local status=0
        as_ana "$2" || status=$?
        if [ "$status" -eq 3 ]; then
            echo "   FAILED: $1: something wrote over sudo's prompt before it was answered (see $log)"
            ok=0
        elif [ "$status" -ne 0 ]; then
            echo "   FAILED: $1 (status $status; see $log)"
            ok=0
        fi
    }
    case $way in
        install | keep-editor | both | update-kept) step "install" "bash scripts/install.sh" ;;
    esac
    case $way in
        tests | both) step "the tests' packages" "bash scripts/install-deps.sh build && bash scripts/install-deps.sh test &&
            bash scripts/test-fonts.sh build/test-fonts && bash scripts/test-tools.sh build/test-tools" ;;
    esac
    if [ "$way" = update-kept ]; then
        step "remove what building brought in, keeping the editor" "bash scripts/remove-deps.sh"
        step "install again" "bash scripts/install.sh"
    fi
    case $way in
        install | both | update-kept) step "purge the editor" "sudo apt-get purge -y --autoremove quelt-velmora-config" ;;
    esac
    step "remove what building and testing brought in" "bash scripts/remove-deps.sh"
    if [ "$way" = keep-editor ]; then
        # What the editor recommends stays with it.
        lost=$(chroot "$root" bash -c 'for name in $(dpkg-query -W -f="\${Recommends}" quelt-velmora-config | tr -d ,); do
            dpkg-query -W -f="\${db:Status-Abbrev}" "$name" 2>/dev/null | grep -q "^ii" || echo "$name"; done')
        if [ -z "$lost" ]; then echo "   what the editor recommends stays"; else echo "   FAILED: removed with the build's packages:" $lost; ok=0; fi
        status=0
        mkdir -m 700 "$root/tmp/runtime" && chroot "$root" chown ana:ana /tmp/runtime
        chroot --userspec=ana:ana "$root" env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime HOME=/home/ana \
            timeout 3 quelt-velmora-config >>"$log" 2>&1 || status=$?
        rm -rf "$root/tmp/runtime"
        if [ "$status" -eq 124 ]; then echo "   the editor still starts"; else echo "   FAILED: the editor no longer starts (status $status)"; ok=0; fi
        step "purge the editor" "sudo apt-get purge -y --autoremove quelt-velmora-config"
    fi
    state >"$work/after"
    if ! diff -u "$work/before" "$work/after" >"$work/diff"; then
        echo "   FAILED: the system is not as it was:"
        grep '^[-+][^-+]' "$work/diff" | head -n 40 | sed 's/^/      /'
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then echo "PASS   : $way"; passed=$((passed + 1)); else echo "FAIL!  : $way"; failed=$((failed + 1)); fi
    unmount
    rm -rf --one-file-system "$root"
    root=""
done
echo "removal: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
