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

# Start-up to the first paint with 0, 1,000 and 10,000 channels beside the program, on a virtual
# X display (xvfb-run) unless one is at hand.
for count in 0 1000 10000; do
    mkdir -p "$work/program$count/zovt"
    for file in $(seq 1 "$count"); do : > "$work/program$count/zovt/ZOVT-$file.txt"; done
done
startup=("$build/bench/library/zovt_startup_bench")
display=()
if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "needs xvfb-run (apt-get install xvfb xauth)"; exit 1; }
    display=(xvfb-run -a -s "-screen 0 1024x768x24")
fi
"${display[@]}" hyperfine -N -w 3 -r 30 --export-markdown "$work/startup.md" \
    "${startup[0]} empty" \
    "${startup[0]} form $work/program0" \
    "${startup[0]} form $work/program1000" \
    "${startup[0]} form $work/program10000"
cat "$work/startup.md"
