#!/usr/bin/env bash
# Installs the built program into a staging folder, checks the freedesktop layout and the hardening
# of the program and the extractor it carries, builds the Debian package and runs the desktop entry,
# AppStream and Debian validators on them. Then builds the package a second time from a copy of the
# sources in another folder and fails unless both are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

# The same for both builds: the last commit's time in a checkout, the changelog's date in a tarball.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || dpkg-parsechangelog -STimestamp)
fi
export SOURCE_DATE_EPOCH

# The program compiles in the bin folder it is installed to, so the package needs the /usr build;
# it is optimised like every other build of the scripts.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"; }
if [ -f build/CMakeCache.txt ]; then
    if [ -z "$(cache_value CMAKE_BUILD_TYPE build)" ]; then
        echo "package-check: build/ is configured without a build type, so nothing would be optimised;" \
            "remove build/ or configure it with -DCMAKE_BUILD_TYPE=RelWithDebInfo" >&2
        exit 1
    fi
    cmake -S . -B build -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build build

id=example.zovt.zovt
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
for size in 16 24 32 48 128 256; do
    icon=$share/icons/hicolor/${size}x$size/apps/$id.png
    if [ ! -f "$icon" ]; then
        fail "missing the ${size}px icon"
    elif ! file -b "$icon" | grep -q "PNG image data, $size x $size,"; then
        fail "the ${size}px icon is $(file -b "$icon")"
    fi
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" 2>/dev/null || fail "missing the scalable icon"
file -b "$share/doc/zovt/screenshot.png" 2>/dev/null | grep -q '^PNG image data' || fail "missing the screenshot"
unexpected=$(find "$stage" -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$unexpected" ] || fail "installed outside /usr: $unexpected"
grep -qx 'Exec=zovt' "$share/applications/$id.desktop" || fail "the desktop entry does not start zovt"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the desktop entry does not name the icon $id"

# SingleMainWindow came with version 1.5 of the desktop entry format, which Debian 12's validator
# (1.4) does not know yet; it is the only complaint let through.
report=$(desktop-file-validate "$share/applications/$id.desktop" 2>&1) || true
if desktop-file-validate --help | grep -q 'Desktop Entry [a-z]* 1\.4'; then
    report=$(grep -v 'contains key "SingleMainWindow"' <<<"$report" || true)
fi
[ -z "$report" ] || { echo "$report" >&2; fail "desktop-file-validate failed"; }
appstreamcli validate --pedantic --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate failed"

cpack --config build/CPackConfig.cmake >/dev/null
deb=$(ls build/package/zovt_*.deb)
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-arphic-uming libqt6widgets6 libarchive13; do
    grep -q "\b$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done
report=$(lintian --pedantic --display-info --fail-on error,warning "$deb" 2>&1) || fail "lintian failed"
grep -v 'running with root privileges' <<<"$report" || true
! grep -q 'hardening-' <<<"$report" || fail "lintian finds the program not hardened"

# Both programs as the package holds them: the command, and the extractor, taken from where it lies
# in the command's resources (uncompressed, after its size as four big-endian bytes).
unpacked=build/package/unpacked
dpkg-deb -x "$deb" "$unpacked"
python3 - "$unpacked/usr/bin/zovt" "$unpacked/zovt-extract" <<'PYTHON' || fail "no extractor found in the program"
import sys
data = open(sys.argv[1], "rb").read()
at = data.find(b"\x7fELF", 1)
while at > 0:
    size = int.from_bytes(data[at - 4:at], "big")
    header = data[at:at + 64]
    # A whole 64-bit ELF file ends with its section headers.
    if len(header) == 64 and header[4] == 2 and size <= len(data) - at and int.from_bytes(header[40:48], "little") + \
            int.from_bytes(header[58:60], "little") * int.from_bytes(header[60:62], "little") == size:
        open(sys.argv[2], "wb").write(data[at:at + size])
        sys.exit(0)
    at = data.find(b"\x7fELF", at + 1)
sys.exit(1)
PYTHON
# Debian 12's C library start files carry no control-flow protection marks, so no program linked
# with them gets the mark, however its own code was compiled.
for program in "$unpacked/usr/bin/zovt" "$unpacked/zovt-extract"; do
    [ -f "$program" ] || continue
    hardening-check --nocfprotection "$program" || fail "$program is not hardened"
done

# The same package from a copy of the sources elsewhere: only what the package needs is built.
copy=$(mktemp -d /tmp/zovt-package-check.XXXXXX)
trap 'rm -rf "$copy"' EXIT
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -path './build*' -prune -o -type f -print0
    fi
}
sources | tar -c --null -T - --ignore-failed-read -f - 2>/dev/null | tar -x -C "$copy"
settings=()
for variable in CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER ZOVT_DOWNLOAD_URL ZOVT_CHECK_URL ZOVT_MAKER_HOST ZOVT_PARTNER_HOSTS; do
    settings+=("-D$variable=$(cache_value "$variable" build)")
done
log=$PWD/build/package/second-build.log
if ! { cmake -S "$copy" -B "$copy/build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DZOVT_BUILD_TESTS=OFF "${settings[@]}" &&
        cmake --build "$copy/build" && cpack --config "$copy/build/CPackConfig.cmake"; } >"$log" 2>&1; then
    fail "the second build failed (its output is in $log)"
elif ! cmp -s "$deb" "$copy"/build/package/zovt_*.deb; then
    again=$(ls "$copy"/build/package/zovt_*.deb)
    fail "two builds from different folders made different packages: $deb and $again"
    # What differs: the members' modes, owners, sizes and times, then their contents.
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") >&2 || true
    mkdir -p "$copy/first" "$copy/second"
    dpkg-deb -R "$deb" "$copy/first"
    dpkg-deb -R "$again" "$copy/second"
    diff -r "$copy/first" "$copy/second" >&2 || true
    trap - EXIT
fi

[ "$failed" -eq 0 ] || exit 1
echo "package-check: $deb passes, and builds the same bytes from another folder"
