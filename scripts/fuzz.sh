#!/usr/bin/env bash
# Builds every fuzz target (fuzz/<area>/fuzz_<name>.cpp) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, runs each for the given seconds over a copy of its
# seed corpus (fuzz/<area>/corpus/, never written to) and prints per target the inputs run and the
# coverage reached. Fails if any target crashed, leaked, ran out of memory or timed out; the input
# that did it is kept in build-fuzz/findings/<name>/.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
build=$root/build-fuzz
findings=$build/findings

scripts/install-deps.sh fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZOVT_FUZZ=ON -DZOVT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

mapfile -t sources < <(find fuzz -mindepth 2 -maxdepth 2 -name 'fuzz_*.cpp' | sort)
[ ${#sources[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets under fuzz/" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$findings"
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: see scripts/sanitize.sh.
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0:print_stacktrace=1
export UBSAN_OPTIONS=print_stacktrace=1

run_target() {
    local source=$1 name area
    name=$(basename "$source" .cpp)
    area=$(dirname "$source")
    mkdir -p "$work/$name/corpus" "$work/$name/findings"
    [ -d "$area/corpus" ] && cp -R "$area/corpus/." "$work/$name/corpus/"
    local status=0
    (cd "$work/$name" && timeout $((seconds + 120)) "$build/fuzz/$name" -max_total_time="$seconds" \
        -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/$name/findings/" \
        corpus >log 2>&1) || status=$?
    echo "$status" >"$work/$name/status"
}

# Half the cores, one target each: every libFuzzer run is single-threaded.
parallel=$(($(nproc) / 2))
[ "$parallel" -ge 1 ] || parallel=1
for source in "${sources[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_target "$source" &
done
wait

failed=0
printf '%-28s %12s %8s %8s  %s\n' target executions cov ft result
for source in "${sources[@]}"; do
    name=$(basename "$source" .cpp)
    log=$work/$name/log
    status=$(cat "$work/$name/status")
    executions=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log")
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
    result=ok
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$name/findings")" ]; then
        result="FAILED (exit $status)"
        failed=$((failed + 1))
        mkdir -p "$findings/$name"
        cp -R "$work/$name/findings/." "$log" "$findings/$name/"
        echo "==== $name" >&2
        grep -vE '^#[0-9]+' "$log" | tail -n 60 >&2
    fi
    printf '%-28s %12s %8s %8s  %s\n' "$name" "${executions:--}" "${cov:--}" "${ft:--}" "$result"
done
[ "$failed" -eq 0 ] || { echo "fuzz.sh: $failed target(s) failed; inputs and logs in $findings" >&2; exit 1; }
