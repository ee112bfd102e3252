#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage, from a tarball of the sources, and
# checks it: every file at its freedesktop place, the desktop entry, AppStream and Debian validators
# (lintian on the source and binary packages), the hardening of the program and the extractor it
# carries. Then builds it a second time from the same tarball unpacked in another folder and fails
# unless both packages are the same bytes. Leaves the packages in build/package/.
#
# The package is configured with the download and check addresses, maker and partner hosts of
# build/ when build/ is configured (scripts/build.sh points them at the sample broadcaster);
# ZOVT_CONFIGURE_OPTIONS, when set, replaces them with CMake options of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh package

failed=0
fail() { echo "package-check: $*" >&2; failed=1; }

if [ -z "${ZOVT_CONFIGURE_OPTIONS+set}" ]; then
    ZOVT_CONFIGURE_OPTIONS=
    if [ -f build/CMakeCache.txt ]; then
        for variable in ZOVT_DOWNLOAD_URL ZOVT_CHECK_URL ZOVT_MAKER_HOST ZOVT_PARTNER_HOSTS; do
            # Quoted for the shell that runs debian/rules' commands: the hosts' list has semicolons.
            ZOVT_CONFIGURE_OPTIONS+="'-D$variable=$(sed -n "s/^$variable:[A-Z]*=//p" build/CMakeCache.txt)' "
        done
    fi
fi
export ZOVT_CONFIGURE_OPTIONS
# The suite runs on its own (scripts/test.sh); the package build is only the program's.
export DEB_BUILD_OPTIONS="nocheck parallel=${ZOVT_JOBS:-$(nproc)}"

# The tarball a distribution builds from: what git tracks (and what it would, uncommitted), or the
# whole tree where there is no checkout.
work=$(mktemp -d /tmp/zovt-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard
    else
        find . -path './build*' -prune -o -type f -print0
    fi
}
sources | tar -c --null -T - --ignore-failed-read -f "$work/sources.tar" 2>/dev/null
version=$(dpkg-parsechangelog -SVersion)

# Builds the package from the tarball unpacked in the folder $1; -b builds only the binary package.
build_package() {
    local folder=$1 log=$1/../build.log
    shift
    mkdir -p "$folder"
    tar -x -C "$folder" -f "$work/sources.tar"
    (cd "$folder" && dpkg-buildpackage -us -uc "$@") >"$log" 2>&1 || {
        tail -n 30 "$log" >&2
        fail "dpkg-buildpackage failed in $folder (the whole output is in $log)"
        return 1
    }
}

rm -rf build/package
mkdir -p build/package
first=$work/first/zovt-$version
build_package "$first" || exit 1
cp "$first"/../zovt*_"$version"* build/package/
cp "$first"/../build.log build/package/build.log
deb=build/package/zovt_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
changes=build/package/zovt_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).changes

unpacked=build/package/unpacked
dpkg-deb -x "$deb" "$unpacked"
id=example.zovt.zovt
share=$unpacked/usr/share
[ -x "$unpacked/usr/bin/zovt" ] || fail "missing the command usr/bin/zovt"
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
outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -vx '\./' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
grep -qx 'Exec=zovt' "$share/applications/$id.desktop" || fail "the desktop entry does not start zovt"
grep -qx "Icon=$id" "$share/applications/$id.desktop" || fail "the desktop entry does not name the icon $id"
depends=$(dpkg-deb -f "$deb" Depends)
for package in fonts-arphic-uming libqt6widgets6 libqt6network6 libarchive13; do
    grep -q "\b$package" <<<"$depends" || fail "the package does not depend on $package: $depends"
done

# SingleMainWindow came with version 1.5 of the desktop entry format, which Debian 12's validator
# (1.4) does not know yet; it is the only complaint let through.
report=$(desktop-file-validate "$share/applications/$id.desktop" 2>&1) || true
if desktop-file-validate --help | grep -q 'Desktop Entry [a-z]* 1\.4'; then
    report=$(grep -v 'contains key "SingleMainWindow"' <<<"$report" || true)
fi
[ -z "$report" ] || { echo "$report" >&2; fail "desktop-file-validate failed"; }
appstreamcli validate --pedantic --no-net "$share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate failed"

# The source and the binary packages, as an upload of them would be checked.
report=$(lintian --pedantic --display-info --fail-on error,warning "$changes" 2>&1) || fail "lintian failed"
grep -v 'running with root privileges' <<<"$report" || true
! grep -q 'hardening-' <<<"$report" || fail "lintian finds the program not hardened"

# Both programs as the package holds them: the command, and the extractor, taken from where it lies
# in the command's resources (uncompressed, after its size as four big-endian bytes).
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

# The same package from the same tarball in a folder of another name and depth, built later.
second=$work/second/elsewhere/zovt-$version
if build_package "$second" -b; then
    again=$(dirname "$second")/$(basename "$deb")
    if ! cmp -s "$deb" "$again"; then
        fail "two builds from different folders made different packages: $deb and $again"
        # What differs: the members' modes, owners, sizes and times, then their contents.
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") >&2 || true
        mkdir -p "$work/a" "$work/b"
        dpkg-deb -R "$deb" "$work/a"
        dpkg-deb -R "$again" "$work/b"
        diff -r "$work/a" "$work/b" >&2 || true
        cp "$again" build/package/second.deb
    fi
fi

[ "$failed" -eq 0 ] || exit 1
echo "package-check: $deb passes, and builds the same bytes from another folder (sha256 $(sha256sum <"$deb" | cut -d" " -f1))"
