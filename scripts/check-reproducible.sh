#!/usr/bin/env bash
# Builds the package twice from this commit, as scripts/install.sh does, and
# compares the two .deb files byte for byte: the first from this tree, the
# second from a copy of it in another folder (its files stamped with other
# times), into a build folder of another name and depth, later, under umask
# 002 and in German (a German locale of its own, made with localedef in the
# scratch folder: the system's locales stay as they are). Both are built from
# nothing. The folders go under FOLDER (default build/reproducible) and are
# removed when the two match. Their builds' output goes to the log.
# Usage: scripts/check-reproducible.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-lib.sh
top=${1:-build/reproducible}
qvc_log_start "$top/../reproducible.log"
rm -rf "$top"
mkdir -p "$top/locale"
top=$(realpath "$top")
first=$top/one copy=$top/a/copy/of/the/tree second=$top/second-build
# The copy is within this tree, so git gives it this commit's time too; its
# files are stamped with the time they are copied (tar -m).
mkdir -p "$copy"
tar --exclude='./build*' --exclude=./.git --exclude=./fuzz-build -c . | tar -x -m -C "$copy"

deb_of() { # BUILD_DIR
    (source "$1/product.sh" && echo "$1/${QVC_EXECUTABLE}_${QVC_VERSION}_$(dpkg --print-architecture).deb")
}
# The first as a user usually builds; the second as differently as it can.
(umask 022 && LANG=C.UTF-8 LC_ALL="" bash scripts/build-package.sh "$first")
localedef -i de_DE -f UTF-8 "$top/locale/de_DE.UTF-8" >>"$QVC_LOG" 2>&1
german=(env LOCPATH="$top/locale" LANG=de_DE.UTF-8 LC_ALL="" LANGUAGE=de)
[ "$("${german[@]}" date -u -d @0 +%A)" = Donnerstag ] || { qvc_say "The German locale did not take"; exit 1; }
(cd "$copy" && umask 002 && "${german[@]}" bash scripts/build-package.sh "$second")
deb_one=$(deb_of "$first") deb_two=$(deb_of "$second")
if cmp "$deb_one" "$deb_two"; then
    qvc_say "   the two builds of $(git -c safe.directory="$PWD" log -1 --format=%h 2>/dev/null || echo 'this tree') made the same $(basename "$deb_one")"
    rm -rf "$top"
    exit 0
fi
# Where they differ, for whoever mends it.
for deb in "$deb_one" "$deb_two"; do
    mkdir -p "$deb.x/data" "$deb.x/control"
    dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time >"$deb.x/members"
    dpkg-deb -x "$deb" "$deb.x/data"
    dpkg-deb -e "$deb" "$deb.x/control"
done
diff "$deb_one.x/members" "$deb_two.x/members" | head -n 20 || true
diff -r "$deb_one.x/control" "$deb_two.x/control" | head -n 20 || true
diff -rq "$deb_one.x/data" "$deb_two.x/data" || true
command -v diffoscope >/dev/null && diffoscope "$deb_one" "$deb_two" | head -n 60
echo "The two builds differ (kept in $top)."
exit 1
