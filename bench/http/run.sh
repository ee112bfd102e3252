#!/usr/bin/env bash
# Download to a file: zovt-http-fetch (HttpClient::download) against curl -s -o FILE, both writing
# into the same temporary folder, for the three body framings at 100 MiB and 1 GiB over loopback.
# Runs the two alternately and prints the medians of wall time and peak RSS as benchmark rows.
# Our download waits until the file is on the disk (fdatasync) before it counts as done, curl does
# not; the rows "..., on disk" compare against curl followed by "sync FILE", which does the same.
# Usage: bench/http/run.sh BUILD_DIR [rounds]   (a build configured with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail

build=$(realpath "${1:?usage: run.sh BUILD_DIR [rounds]}")
rounds=${2:-5}
fetch=$build/bench/http/zovt-http-fetch
server=$build/bench/http/zovt-http-bench-server
for program in "$fetch" "$server"; do
    [[ -x $program ]] || { echo "no $program: build with -DZOVT_BUILD_BENCH=ON" >&2; exit 1; }
done
missing=()
command -v curl >/dev/null || missing+=(curl)
[[ -x /usr/bin/time ]] || missing+=(time)
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

work=$(mktemp -d)
"$server" >"$work/port" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
    [[ -s $work/port ]] && break
    sleep 0.1
done
base="http://127.0.0.1:$(cat "$work/port")"

# Runs one command, after the last run's file is gone and written back; prints "seconds rss_mb".
measure() {
    rm -f "$work/out"
    sync
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))e-6 $(tail -n1 "$work/rss")"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# stage NAME PATH BYTES ANCHOR-NAME ANCHOR-COMMAND...
stage() {
    local name=$1 path=$2 bytes=$3 anchor=$4
    shift 4
    : >"$work/ours" && : >"$work/curl"
    for _ in $(seq "$rounds"); do
        measure "$fetch" "$base$path" "$work/out" >>"$work/ours"
        [[ $(stat -c %s "$work/out") -eq $bytes ]] || { echo "$name: zovt-http-fetch wrote a wrong size" >&2; exit 1; }
        measure "$@" "$base$path" >>"$work/curl"
        [[ $(stat -c %s "$work/out") -eq $bytes ]] || { echo "$name: $anchor wrote a wrong size" >&2; exit 1; }
    done
    printf 'row\t%s\t%.3f\t%.3f\t%.1f\t%.1f\t%s\n' "$name" \
        "$(awk '{ print $1 }' "$work/ours" | median)" "$(awk '{ print $1 }' "$work/curl" | median)" \
        "$(awk '{ print $2 / 1024 }' "$work/ours" | median)" "$(awk '{ print $2 / 1024 }' "$work/curl" | median)" \
        "$anchor"
}

# The same bytes whatever the framing: check once that both programs store them unchanged.
"$fetch" "$base/chunked/3000000" "$work/a"
curl -s -o "$work/b" "$base/length/3000000"
cmp -s "$work/a" "$work/b" || { echo "zovt-http-fetch and curl stored different bytes" >&2; exit 1; }

for size in 100 1024; do
    bytes=$((size * 1024 * 1024))
    label="$size MiB"
    [[ $size -eq 1024 ]] && label="1 GiB"
    for framing in "Content-Length length" "chunked chunked" "until close close"; do
        path="/${framing##* }/$bytes"
        stage "download $label ${framing% *}" "$path" "$bytes" curl curl -s -o "$work/out"
        stage "download $label ${framing% *}, on disk" "$path" "$bytes" "curl + sync" \
            sh -c 'curl -s -o "$0" "$1" && sync "$0"' "$work/out"
    done
done
