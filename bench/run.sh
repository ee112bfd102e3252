#!/usr/bin/env bash
# Builds the benchmarks into a Release tree, runs every bench/<area>/run.sh against it and prints one
# table of their rows, area by area. Each area prints "row<TAB>stage<TAB>our s<TAB>anchor s<TAB>
# our MB<TAB>anchor MB<TAB>anchor" lines on stdout; anything else it prints goes to stderr here.
# A target that does not build, an area that fails or prints no row: the rest still runs, the end
# names each and the exit status is 1.
# Usage: bench/run.sh [build-dir, default build-bench] [area...]   (areas: the folders under bench/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build-bench}")
shift || true
scripts=()
for area in "${@:-*}"; do
    for script in bench/$area/run.sh; do
        [ -x "$script" ] || { echo "bench/run.sh: no area $area" >&2; exit 1; }
        scripts+=("$script")
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/rows"
: >"$work/problems"

scripts/install-deps.sh bench >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOVT_BUILD_BENCH=ON -DZOVT_BUILD_TESTS=OFF >/dev/null
# Every target that builds is there for the areas that need only those.
cmake --build "$build" -- -k 0 >&2 || echo "build: some targets did not build (see above)" >>"$work/problems"

for script in "${scripts[@]}"; do
    area=$(basename "$(dirname "$script")")
    echo "==== $area" >&2
    started=$SECONDS
    status=0
    "$script" "$build" >"$work/out" || status=$?
    grep -P '^row\t' "$work/out" | sed "s/^row\t/$area\t/" >>"$work/rows" || true
    grep -vP '^row\t' "$work/out" >&2 || true
    rows=$(grep -cP '^row\t' "$work/out" || true)
    echo "==== $area: $rows row(s) in $((SECONDS - started)) s, exit status $status" >&2
    [ "$status" -eq 0 ] || echo "$area: exit status $status" >>"$work/problems"
    [ "$rows" -gt 0 ] || echo "$area: printed no rows" >>"$work/problems"
done

python3 - "$work/rows" "$work/problems" <<'PY'
import sys

def number(text):
    try:
        return float(text)
    except ValueError:
        return None

table = [("area", "stage", "ours s", "anchor s", "ratio", "ours MB", "anchor MB", "anchor")]
for line in open(sys.argv[1], encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    if len(fields) != 7:
        print(f"malformed row: {line.rstrip()}", file=sys.stderr)
        continue
    area, stage, ours, anchor, our_mb, anchor_mb, name = fields
    a, b = number(ours), number(anchor)
    ratio = f"{a / b:.2f}" if a is not None and b else "-"
    table.append((area, stage, ours, anchor, ratio, our_mb, anchor_mb, name))
widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
for n, row in enumerate(table):
    cells = [cell.ljust(w) if i in (0, 1, 7) else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))]
    print("  ".join(cells).rstrip())
    if n == 0:
        print("  ".join("-" * w for w in widths))
problems = open(sys.argv[2], encoding="utf-8").read().strip()
if problems:
    print("\nNOT MEASURED:\n" + problems)
    print("bench/run.sh: FAILED, see NOT MEASURED above", file=sys.stderr)
    sys.exit(1)
PY
