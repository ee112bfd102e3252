#!/usr/bin/env bash
# Installs the Debian packages the build needs, if missing; with "run" also those of the screenshot
# run, with "package" those of the package check, with "fuzz" clang and its fuzzer and sanitizer
# runtimes, with "bench" the benchmarks' tools.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libarchive-dev zlib1g-dev
          libgtest-dev libgmock-dev fonts-arphic-uming)
if [ "${1:-}" = run ]; then
    packages+=(python3 xvfb xauth xdotool imagemagick x11-utils)
elif [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-14-dev libhttp-parser-dev)
elif [ "${1:-}" = bench ]; then
    packages+=(python3 xvfb xauth curl unzip libarchive-tools time hyperfine)
fi
if [ "${1:-}" = package ]; then
    packages+=(desktop-file-utils appstream lintian dpkg-dev file)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
