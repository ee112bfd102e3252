#!/usr/bin/env bash
# Builds the Debian package the way a distribution does: from the tarball of the last commit
# (git archive; the folder's files where there is no checkout), in a clean Debian 12 chroot made with
# debootstrap from this machine's apt mirror, with apt-get build-dep and dpkg-buildpackage -us -uc
# run by an unprivileged user, the suite included (DEB_BUILD_OPTIONS=nocheck leaves it out). Then
# runs lintian on the result, the autopkgtest smoke test against the built package in the chroot
# and, with --piuparts, the install, upgrade and purge checks (scripts/package-lifecycle.sh).
# Needs root (debootstrap, chroot, mounts). The packages and logs go to build/package-chroot/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap and chroot)"
lifecycle=0
[ "${1:-}" = --piuparts ] && lifecycle=1
scripts/install-deps.sh chroot

out=$PWD/build/package-chroot
rm -rf "$out"
mkdir -p "$out"
root=$(mktemp -d /var/tmp/zovt-chroot.XXXXXX)
chmod 755 "$root"
cleanup() {
    for mount in dev/pts dev/shm proc ""; do
        if mountpoint -q "$root/$mount"; then umount -l "$root/$mount"; fi
    done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

# The mirror and suites this machine's apt uses, in one-line form, Debian 12's only.
sources() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] && grep -E '^deb\s' "$file" | grep -E '\sbookworm(-[a-z]+)?\s' || true
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # deb822 stanzas: one "deb URI suite components" line per suite of each deb stanza.
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                types = uris = suites = comps = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Types:/) types = substr($i, 7)
                    else if ($i ~ /^URIs:/) uris = substr($i, 6)
                    else if ($i ~ /^Suites:/) suites = substr($i, 8)
                    else if ($i ~ /^Components:/) comps = substr($i, 12)
                }
                if (types !~ /(^| )deb( |$)/) next
                n = split(suites, s, " "); split(uris, u, " ")
                for (j = 1; j <= n; j++) if (s[j] ~ /^bookworm(-[a-z]+)?$/) print "deb", u[1], s[j], comps
            }' "$file"
    done
}
sources | sed 's/\s\+/ /g' | sort -u >"$out/sources.list"
mirror=$(awk '$3 == "bookworm" { print $2; exit }' "$out/sources.list")
[ -n "$mirror" ] || fail "no Debian 12 (bookworm) mirror in /etc/apt/sources.list or sources.list.d"

start=$(date +%s)
step "Making a clean Debian 12 chroot from $mirror"
debootstrap --variant=buildd bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    fail "debootstrap failed (its output is in $out/debootstrap.log)"
cp "$out/sources.list" "$root/etc/apt/sources.list"
# The chroot is thrown away: dpkg need not wait for each file to reach the disk.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# As sbuild's chroots have it: the suite's servers listen on localhost.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
# The chroot's root is a private mount of its own, as in schroot's chroots: what the tests mount in
# namespaces of their own stays there.
mount --bind "$root" "$root"
mount --make-private "$root"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"; }
in_root useradd --create-home --shell /bin/bash builder

version=$(dpkg-parsechangelog -SVersion)
tree=$root/home/builder/zovt-$version
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git archive HEAD | tar -x -C "$tree"
else
    find . -path './build*' -prune -o -type f -print0 | tar -c --null -T - -f - | tar -x -C "$tree"
fi
in_root chown -R builder: "/home/builder/zovt-$version"

step "Installing the build dependencies"
in_root apt-get update >"$out/build-dep.log" 2>&1 &&
    in_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y --no-install-recommends \
        "/home/builder/zovt-$version" >>"$out/build-dep.log" 2>&1 ||
    fail "apt-get build-dep failed (its output is in $out/build-dep.log)"

step "Building as an unprivileged user"
built=$(date +%s)
options="parallel=${ZOVT_JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}"
in_root su builder -c "cd ~/zovt-$version && DEB_BUILD_OPTIONS='$options' dpkg-buildpackage -us -uc" \
    >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log" >&2; fail "dpkg-buildpackage failed (its output is in $out/build.log)"; }
cp "$root/home/builder/"zovt*_"$version"* "$out/"
echo "built in $(($(date +%s) - built)) s ($(($(date +%s) - start)) s with the chroot)"

step "Running lintian on the source and binary packages"
changes=$(ls "$out"/zovt_"$version"_*.changes)
status=0
lintian --pedantic --display-info --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$out/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian failed"

step "Running autopkgtest in the chroot"
deb=$(ls "$out"/zovt_"$version"_*.deb)
autopkgtest --output-dir "$out/autopkgtest" "$deb" "$root/home/builder/zovt-$version" -- chroot "$root" \
    >"$out/autopkgtest.log" 2>&1 || { tail -n 30 "$out/autopkgtest.log" >&2; fail "autopkgtest failed (its output is in $out/autopkgtest.log)"; }
sed -n '/^@@@@@@* summary/,$p' "$out/autopkgtest.log"

if [ "$lifecycle" -eq 1 ]; then
    step "Checking install, upgrade and purge"
    scripts/package-lifecycle.sh "$deb" "$mirror" || fail "the install, upgrade and purge checks failed"
fi
echo "package-chroot: $(basename "$deb") $(sha256sum <"$deb" | cut -d' ' -f1), in $(($(date +%s) - start)) s"
