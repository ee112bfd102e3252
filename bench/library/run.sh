#!/usr/bin/env bash
# Times the channel scan against find, and the program's start-up against an empty Qt window.
# Usage: bench/library/run.sh <build-dir>   (a Release build configured with -DZOVT_BUILD_BENCH=ON)
# Prints one tab-separated row per stage on stdout; everything else goes to stderr.
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-11}

# Schedule files named as broadcasters name them, 100 to a folder, with a file of another kind
# beside them.
make_schedules() { # folder, number of subfolders
    local names=(hunan湖南卫视 ZOVT-5 dongfang东方卫视 shanxitai山西卫视 tianjin1天津 15 jiangsu江苏卫视
                 ZOVT-12 heilongjiang黑龙江卫视 新闻频道)
    mkdir -p "$1"
    for folder in $(seq -w 1 "$2"); do
        mkdir "$1/sub$folder"
        for file in $(seq -w 1 100); do
            : > "$1/sub$folder/${names[10#$file % 10]}_$file.txt"
        done
        : > "$1/sub$folder/readme.md"
    done
}

scan_row() { # stage name, folder
    local ours anchor
    ours=$("$build/bench/library/zovt_scan_bench" "$2" 2>/dev/null)
    anchor=$(find "$2" -name '*txt' | wc -l)
    [ "$ours" = "$anchor" ] || { echo "scan finds $ours channels, find $anchor" >&2; exit 1; }
    printf 'row\t%s\t%s\t%s\t%s\t%s\tfind\n' "$1" \
        $("$build/bench/library/zovt_alternate" "$rounds" -- "$build/bench/library/zovt_scan_bench" "$2" \
                                                          -- find "$2" -name '*txt')
}

make_schedules "$work/scan10k" 100
scan_row "scan 10,000 files" "$work/scan10k"
make_schedules "$work/scan100k" 1000
scan_row "scan 100,000 files" "$work/scan100k"
rm -rf "$work/scan10k" "$work/scan100k"

# 1,000 channels beside the program.
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
mkdir -p "$work/program/zovt"
for file in $(seq 1 1000); do : > "$work/program/zovt/ZOVT-$file.txt"; done
export QT_QPA_PLATFORM=offscreen
hyperfine -N -w 3 -r 20 --export-markdown "$work/startup.md" \
    "$build/bench/library/zovt_startup_bench form $work/program" \
    "$build/bench/library/zovt_startup_bench empty" >&2
cat "$work/startup.md" >&2
