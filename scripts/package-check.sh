#!/usr/bin/env bash
# Installs the built program into a staging folder, checks the freedesktop layout, builds the
# Debian package and runs the desktop entry, AppStream and Debian validators on them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

# The program compiles in the bin folder it is installed to, so the package needs the /usr build.
cmake -S . -B build -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build

id=example.zovt.ZOVT
stage=build/package-root
rm -rf "$stage" build/package
DESTDIR="$PWD/$stage" cmake --install build >/dev/null

failed=0
fail() { echo "package-check: $*" >&2; failed=1; }

share=$stage/usr/share
[ -x "$stage/usr/bin/zovt" ] || fail "missing the command usr/bin/zovt"
for file in "applications/$id.desktop" "metainfo/$id.metainfo.xml" doc/zovt/copyright doc/zovt/changelog.gz \
        man/man1/zovt.1.gz; do
    [ -f "$share/$file" ] || fail "missing usr/share/$file"
done
for size in 16 24 32 48 128; do
    icon=$share/icons/hicolor/${size}x$size/apps/$id.png
    if [ ! -f "$icon" ]; then
        fail "missing the ${size}px icon"
    elif ! file -b "$icon" | grep -q "PNG image data, $size x $size,"; then
        fail "the ${size}px icon is $(file -b "$icon")"
    fi
done
unexpected=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$unexpected" ] || fail "installed outside /usr: $unexpected"
grep -qx 'Exec=zovt' "$share/applications/$id.desktop" || fail "the desktop entry does not start zovt"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the desktop entry does not name the icon $id"

desktop-file-validate "$share/applications/$id.desktop" || fail "desktop-file-validate failed"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate failed"

cpack --config build/CPackConfig.cmake >/dev/null
deb=$(ls build/package/zovt_*.deb)
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-arphic-uming libqt6widgets6 libarchive13; do
    grep -q "\b$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
report=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian failed"
grep -v 'running with root privileges' <<<"$report" || true

[ "$failed" -eq 0 ] || exit 1
echo "package-check: $deb passes"
