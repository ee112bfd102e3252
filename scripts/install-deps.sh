#!/usr/bin/env bash
# Installs the Debian packages the build needs, if missing; with "run" also those of the screenshot
# run, with "package" those of the package check, with "chroot" those of the chroot build, with
# "fuzz" clang and its fuzzer and sanitizer runtimes, with "bench" the benchmarks' tools.
set -euo pipefail

# The tests that need a display run on a virtual one: Xvfb, and xdotool for real input; on Wayland
# under weston, with Qt's Wayland platform plugin, driven through the accessibility bus; those of
# the accessibility bus on a session bus of their own with AT-SPI's bus launcher and registry. The
# window benchmark sees first paint through the X Damage extension.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libarchive-dev
          libfontconfig-dev zlib1g-dev libgtest-dev libgmock-dev fonts-arphic-uming
          qt6-translations-l10n libxcb1-dev libxcb-damage0-dev xvfb xauth xdotool weston qt6-wayland
          python3-pyatspi gir1.2-atspi-2.0 at-spi2-core dbus-daemon)
# A checkout's build takes its time stamps from the history; a tarball's needs no git.
[ -e "$(dirname "$0")/../.git" ] && packages+=(git)
if [ "${1:-}" = run ]; then
    packages+=(python3 imagemagick x11-utils)
elif [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-14-dev libhttp-parser-dev)
elif [ "${1:-}" = bench ]; then
    packages+=(python3 xvfb xauth curl unzip libarchive-tools p7zip-full time hyperfine)
fi
if [ "${1:-}" = chroot ]; then
    packages+=(debootstrap lintian dpkg-dev autopkgtest piuparts)
fi
if [ "${1:-}" = package ]; then
    packages+=(desktop-file-utils appstream lintian dpkg-dev debhelper file devscripts python3)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# apt's hundreds of lines go to a log unless ZOVT_VERBOSE=1; a held package lock is waited for, not forever.
log=$(cd "$(dirname "$0")/.." && pwd)/build/install-deps.log
mkdir -p "$(dirname "$log")"
apt=(-o DPkg::Lock::Timeout=600)
if [ "${ZOVT_VERBOSE:-0}" = 1 ]; then
    "${sudo[@]}" apt-get "${apt[@]}" update
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
elif ! { "${sudo[@]}" apt-get "${apt[@]}" update &&
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
        } >"$log" 2>&1; then
    echo "install-deps.sh: could not install ${missing[*]} (the whole output is in $log)" >&2
    exit 1
fi
