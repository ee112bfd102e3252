#!/usr/bin/env bash
# Download to a file: zovt-http-fetch (HttpClient::download) against curl -s -o FILE and against the
# plain limit, zovt-plain-fetch (receive into 256 KiB, write), all writing into one folder on the disk
# of the working folder and then into one on tmpfs, over loopback. Runs the three in turning order
# and prints the medians of wall time and peak RSS as benchmark rows.
# Usage: bench/http/run.sh BUILD_DIR [rounds]   (a build configured with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail

build=$(realpath "${1:?usage: run.sh BUILD_DIR [rounds]}")
rounds=${2:-5}
fetch=$build/bench/http/zovt-http-fetch
server=$build/bench/http/zovt-http-bench-server
plain=$build/bench/http/zovt-plain-fetch
for program in "$fetch" "$server" "$plain"; do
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

# The file goes to the disk the working folder is on and to memory (tmpfs).
work=$(mktemp -d)
shm=$(mktemp -d /dev/shm/zovt-http-bench-XXXXXX)
"$server" >"$work/port" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null; rm -rf "$work" "$shm"' EXIT
for _ in $(seq 50); do
    [[ -s $work/port ]] && break
    sleep 0.1
done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"
echo "disk: $(df --output=source,fstype "$work" 2>/dev/null | tail -n1 | tr -s ' ')" >&2

# Runs one command, after the last run's file is gone and written back; prints "seconds rss_mb".
measure() {
    rm -f "$out"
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

# stage NAME FOLDER PATH BYTES: ours, curl and the plain loop in turn, the order turning each round;
# one row against each anchor.
stage() {
    local name=$1 folder=$2 path=$3 bytes=$4 round tool
    out=$folder/out
    local -A commands=(
        [ours]="$fetch $base$path $out"
        [curl]="curl -s -o $out $base$path"
        [plain]="$plain $port $path $out"
    )
    local tools=(ours curl plain)
    for tool in "${tools[@]}"; do : >"$work/$tool"; done
    for round in $(seq 0 $((rounds - 1))); do
        local order=("${tools[@]:round % 3}" "${tools[@]:0:round % 3}")
        for tool in "${order[@]}"; do
            # shellcheck disable=SC2086 # the commands are words without blanks
            measure ${commands[$tool]} >>"$work/$tool"
            [[ $(stat -c %s "$out") -eq $bytes ]] || { echo "$name: $tool wrote a wrong size" >&2; exit 1; }
        done
    done
    rm -f "$out"
    for tool in curl plain; do
        local anchor=curl
        [[ $tool = plain ]] && anchor="read 256 KiB, write (C)"
        printf 'row\t%s\t%.3f\t%.3f\t%.1f\t%.1f\t%s\n' "$name" \
            "$(awk '{ print $1 }' "$work/ours" | median)" "$(awk '{ print $1 }' "$work/$tool" | median)" \
            "$(awk '{ print $2 / 1024 }' "$work/ours" | median)" "$(awk '{ print $2 / 1024 }' "$work/$tool" | median)" \
            "$anchor"
    done
}

# The same bytes whatever the framing: check once that all three store them unchanged.
"$fetch" "$base/chunked/3000000" "$work/a"
curl -s -o "$work/b" "$base/length/3000000"
"$plain" "$port" /chunked/3000000 "$work/c"
"$plain" "$port" /close/3000000 "$work/d"
for copy in b c d; do
    cmp -s "$work/a" "$work/$copy" || { echo "the download tools stored different bytes" >&2; exit 1; }
done

for disk in "disk:$work" "tmpfs:$shm"; do
    folder=${disk#*:}
    for framing in "Content-Length length" "chunked chunked" "until close close"; do
        stage "download 100 MiB ${framing% *}, ${disk%%:*}" "$folder" "/${framing##* }/$((100 << 20))" $((100 << 20))
    done
    stage "download 1 GiB Content-Length, ${disk%%:*}" "$folder" "/length/$((1 << 30))" $((1 << 30))
done
