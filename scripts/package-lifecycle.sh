#!/usr/bin/env bash
# Usage: scripts/package-lifecycle.sh PACKAGE.deb [MIRROR]
# piuparts on the package in a clean Debian 12 chroot from MIRROR (by default the first Debian 12
# mirror of this machine's apt): it installs, removes and purges it and fails on anything left
# behind, then installs the previous version and upgrades it to this one. The previous version is
# built from the history: the commit before the one that brought debian/changelog's top entry, in
# the way that commit builds its package (debian/ or, before it, CPack). Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh
[ $# -ge 1 ] && [ -f "$1" ] || fail "usage: $0 PACKAGE.deb [MIRROR]"
[ "$(id -u)" -eq 0 ] || fail "needs root (piuparts)"
deb=$(realpath "$1")
mirror=${2:-$(grep -h -E -o '^(deb|URIs:)\s+\S+' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '{ print $2; exit }')}
scripts/install-deps.sh chroot
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || fail "the previous version is built from the git history"

out=$PWD/build/package-lifecycle
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d /var/tmp/zovt-lifecycle.XXXXXX)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

step "Building the previous version"
version=$(dpkg-deb -f "$deb" Version)
bump=$(git log -1 --format=%H -S"zovt ($version)" -- debian/changelog)
[ -n "$bump" ] || fail "no commit brings version $version into debian/changelog"
previous=$(git rev-parse "$bump^")
mkdir -p "$work/previous/zovt"
git archive "$previous" | tar -x -C "$work/previous/zovt"
(
    cd "$work/previous/zovt"
    export SOURCE_DATE_EPOCH=$(git -C "$OLDPWD" log -1 --format=%ct "$previous")
    if [ -f debian/rules ]; then
        DEB_BUILD_OPTIONS="nocheck parallel=${ZOVT_JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b
    else
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZOVT_BUILD_TESTS=OFF
        cmake --build build -j "${ZOVT_JOBS:-$(nproc)}"
        cpack --config build/CPackConfig.cmake
        mv build/package/zovt_*.deb ..
    fi
) >"$out/previous-build.log" 2>&1 || fail "the previous version ($previous) did not build (see $out/previous-build.log)"
repo=$work/repo
mkdir -p "$repo"
mv "$work/previous/"zovt_*.deb "$repo/"
(cd "$repo" && dpkg-scanpackages -m . >Packages 2>/dev/null)
echo "previous version: $(dpkg-deb -f "$repo"/zovt_*.deb Version) from ${previous:0:12}"

step "Installing, purging and upgrading with piuparts"
# The previous version comes from a repository of its own, so piuparts tests the upgrade from it.
status=0
piuparts --distribution=bookworm --mirror="$mirror" --bindmount="$repo" \
    --extra-repo="deb [trusted=yes] file://$repo ./" "$deb" >"$out/piuparts.log" 2>&1 || status=$?
grep -E '^[0-9:m.]+s (INFO|ERROR|FAIL|PASS): ' "$out/piuparts.log" | grep -E 'Installation|[Uu]pgrade|[Pp]urg|PASS|FAIL|ERROR' | tail -n 20
[ "$status" -eq 0 ] || fail "piuparts failed (its output is in $out/piuparts.log)"
