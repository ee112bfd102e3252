#!/usr/bin/env bash
# Whole-process timing of zovt-extract against unzip on a generated archive of 2,000 members (~50 MB).
# Usage: bench/extractor/run.sh <build-dir> [runs]
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [runs]}
runs=${2:-20}
extractor=$(realpath "$build/src/extractor/zovt-extract")
[[ -x $extractor ]] || { echo "no zovt-extract in $build: build the zovt-extract target first" >&2; exit 1; }
for tool in python3 unzip hyperfine; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/bench.zip" <<'PY'
import random, sys, zipfile

rng = random.Random(936)
words = ("news weather film sport music drama report live final series episode channel morning "
         "evening night documentary kids quiz talk show concert match league travel").split()
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for n in range(2000):
        size = rng.randint(5_000, 45_000)
        if n % 5 == 4:
            data = rng.randbytes(size)
        else:
            lines = []
            while sum(map(len, lines)) < size:
                hour, minute = rng.randrange(24), rng.randrange(0, 60, 5)
                title = " ".join(rng.choice(words) for _ in range(rng.randint(2, 6)))
                lines.append(f"{hour:02}:{minute:02}\t{title}\t{rng.randrange(10**6)}\n")
            data = "".join(lines).encode()[:size]
        archive.writestr(f"day{n % 7}/channel{n % 40:02}/programme{n:04}.txt", data)
PY

size=$(du -b "$work/bench.zip" | cut -f1)
total=$(unzip -Zt "$work/bench.zip")
echo "archive: $((size / 1024 / 1024)) MiB packed; $total"

cd "$work"
hyperfine --style basic --warmup 3 --runs "$runs" --export-json times.json \
    --prepare 'rm -rf out-zovt out-unzip' \
    -n zovt-extract "'$extractor' e bench.zip out-zovt" \
    -n unzip 'unzip -j -o -q bench.zip -d out-unzip'

# hyperfine's last --prepare removed the folders; extract once more to check both wrote the same files.
rm -rf out-zovt out-unzip
"$extractor" e bench.zip out-zovt
unzip -j -o -q bench.zip -d out-unzip
diff -r out-zovt out-unzip >/dev/null || { echo "the two outputs differ" >&2; exit 1; }

python3 - times.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, theirs = results["zovt-extract"]["mean"], results["unzip"]["mean"]
print(f"zovt-extract: {ours * 1000:.1f} ms  unzip -j -o -q: {theirs * 1000:.1f} ms  ratio: {ours / theirs:.2f}")
PY
