#!/usr/bin/env bash
# Whole-process timing of zovt-http-fetch (HttpClient into memory) against curl on a 100 MB body
# served over loopback, with peak memory of both.
# Usage: bench/http/run.sh <build-dir> [runs]   (configure the build with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [runs]}
runs=${2:-20}
fetch=$(realpath "$build/bench/http/zovt-http-fetch")
server=$(realpath "$build/bench/http/zovt-http-bench-server")
for program in "$fetch" "$server"; do
    [[ -x $program ]] || { echo "no $program: build the zovt-http-fetch and zovt-http-bench-server targets" >&2; exit 1; }
done
for tool in curl hyperfine /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install curl hyperfine time)" >&2; exit 1; }
done

work=$(mktemp -d)
"$server" $((100 * 1024 * 1024)) >"$work/port" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
    [[ -s $work/port ]] && break
    sleep 0.1
done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"

for path in /length /chunked /close; do
    echo "== $path (100 MiB)"
    hyperfine --style basic --warmup 3 --runs "$runs" -N \
        --command-name curl "curl -s -o /dev/null $base$path" \
        --command-name zovt-http-fetch "$fetch $base$path"
done

echo "== peak memory, /length"
for command in "curl -s -o /dev/null $base/length" "$fetch $base/length"; do
    rss=$(/usr/bin/time -v $command 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
    echo "$(basename "${command%% *}"): $((rss / 1024)) MiB maximum resident"
done
