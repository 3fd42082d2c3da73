#!/usr/bin/env bash
# Builds the .deb as scripts/install.sh does and installs it into a fresh minimal
# Debian 12 made with debootstrap, and starts the program there on the
# offscreen platform: the package's dependencies must bring all it needs.
# Slow (it downloads a small Debian), so not part of test.sh. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
QVC_PACKAGE_ONLY=1 bash scripts/install.sh
source build-install/product.sh
deb=build-install/${QVC_EXECUTABLE}_${QVC_VERSION}_$(dpkg --print-architecture).deb

root=$(mktemp -d)
# The root folder of a system is 0755 (apt's user _apt must get through it).
chmod 755 "$root"
log=$PWD/build-install/check-clean-install.log
echo "(the chroot's own output goes to $log)"
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
echo "Making a minimal Debian 12 with debootstrap"
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$log" 2>&1
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
echo "Installing $deb there"
chroot "$root" apt-get update -qq >>"$log" 2>&1
# No terminal for dpkg in the chroot (no /dev/pts there).
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o Dpkg::Use-Pty=0 \
    "/tmp/$(basename "$deb")" >>"$log" 2>&1
# Still running after three seconds means it started and is showing its window.
status=0
mkdir -m 700 "$root/tmp/runtime"
chroot "$root" env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime timeout 3 /usr/bin/quelt-velmora-config \
    >>"$log" 2>&1 || status=$?
if [ "$status" -eq 124 ]; then
    echo "clean install: 1 passed, 0 failed"
else
    echo "clean install: 0 passed, 1 failed (the program ended with status $status)"
    exit 1
fi
