#!/usr/bin/env bash
# Times the channel scan against find, and the program's start-up against an empty Qt window.
# Usage: bench/library/run.sh <build-dir>   (configured with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail
build=$(realpath "$1")
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10,000 schedule files in 100 subfolders, with a few other files beside them.
mkdir -p "$work/scan"
for folder in $(seq -w 1 100); do
    mkdir -p "$work/scan/sub$folder"
    for file in $(seq -w 1 100); do : > "$work/scan/sub$folder/hunan$file.txt"; done
    : > "$work/scan/sub$folder/readme.md"
done
echo "scan finds $("$build/bench/library/zovt_scan_bench" "$work/scan") channels;" \
     "find finds $(find "$work/scan" -name '*txt' | wc -l)"
hyperfine -N -w 5 -r 30 --export-markdown "$work/scan.md" \
    "$build/bench/library/zovt_scan_bench $work/scan" \
    "find $work/scan -name *txt"
cat "$work/scan.md"

# 1,000 channels beside the program.
mkdir -p "$work/program/zovt"
for file in $(seq 1 1000); do : > "$work/program/zovt/ZOVT-$file.txt"; done
export QT_QPA_PLATFORM=offscreen
hyperfine -N -w 3 -r 20 --export-markdown "$work/startup.md" \
    "$build/bench/library/zovt_startup_bench form $work/program" \
    "$build/bench/library/zovt_startup_bench empty"
cat "$work/startup.md"
