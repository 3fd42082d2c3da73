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
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >/dev/null
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null
# Still running after three seconds means it started and is showing its window.
status=0
chroot "$root" env QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/quelt-velmora-config || status=$?
if [ "$status" -eq 124 ]; then
    echo "clean install: 1 passed, 0 failed"
else
    echo "clean install: 0 passed, 1 failed (the program ended with status $status)"
    exit 1
fi
