#!/usr/bin/env bash
# Times the channel scan against find, to /dev/null and to a pipe, and against a plain readdir walk.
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
    local ours anchor walk
    ours=$("$build/bench/library/zovt_scan_bench" "$2" 2>/dev/null)
    anchor=$(find "$2" -name '*txt' | wc -l)
    walk=$("$build/bench/library/zovt_readdir_walk" "$2")
    [ "$ours" = "$anchor" ] && [ "$ours" = "$walk" ] ||
        { echo "scan finds $ours channels, find $anchor, the plain walk $walk" >&2; exit 1; }
    # The same tools over an empty folder give each one's cost of starting: Qt's libraries for ours.
    mkdir -p "$work/empty"
    "$build/bench/library/zovt_alternate" "$rounds" -- "$build/bench/library/zovt_scan_bench" "$2" \
        -- find "$2" -name '*txt' -\| find "$2" -name '*txt' -- "$build/bench/library/zovt_readdir_walk" "$2" \
        -- "$build/bench/library/zovt_scan_bench" "$work/empty" -- find "$work/empty" -name '*txt' \
        >"$work/times"
    local anchors=("find to /dev/null" "find to a pipe" "readdir walk (C)") line=1
    local our_s our_mb their_s their_mb our_start find_start
    read -r our_s our_mb < <(sed -n 1p "$work/times")
    for name in "${anchors[@]}"; do
        line=$((line + 1))
        read -r their_s their_mb < <(sed -n "${line}p" "$work/times")
        printf 'row\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$our_s" "$their_s" "$our_mb" "$their_mb" "$name"
    done
    read -r our_start _ < <(sed -n 5p "$work/times")
    read -r find_start _ < <(sed -n 6p "$work/times")
    read -r their_s their_mb < <(sed -n 2p "$work/times")
    printf 'row\t%s, less each start\t%.4f\t%.4f\t%s\t%s\t%s\n' "$1" \
        "$(echo "$our_s - $our_start" | bc -l)" "$(echo "$their_s - $find_start" | bc -l)" "$our_mb" "$their_mb" \
        "find to /dev/null, less its start"
}

make_schedules "$work/scan10k" 100
scan_row "scan 10,000 files" "$work/scan10k"
make_schedules "$work/scan100k" 1000
scan_row "scan 100,000 files" "$work/scan100k"
