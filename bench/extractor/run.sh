#!/usr/bin/env bash
# zovt-extract against bsdtar -x (libarchive) and unzip -j on generated archives of 2,000 members,
# 20,000 members and about 1 GiB, writing into fresh folders. Prints one row per stage and peer:
# row<TAB>stage<TAB>our s<TAB>peer s<TAB>our peak RSS MB<TAB>peer peak RSS MB<TAB>peer
# Usage: bench/extractor/run.sh <build-dir> [rounds]
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [rounds]}
rounds=${2:-5}
extractor=$(realpath "$build/src/extractor/zovt-extract")
[[ -x $extractor ]] || { echo "no zovt-extract in $build: build the zovt-extract target first" >&2; exit 1; }

need=()
command -v python3 >/dev/null || need+=(python3)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v unzip >/dev/null || need+=(unzip)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${need[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

# Outputs go to memory when there is room, so that disk write-back does not blur the figures.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt $((4 * 1024 * 1024)) ]; then
    base=/dev/shm
fi
work=$(mktemp -d "$base/zovt-extract-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$extractor" "$rounds" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time, zipfile

work, extractor, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(936)
words = ("news weather film sport music drama report live final series episode channel morning "
         "evening night documentary kids quiz talk show concert match league travel").split()
lines = [f"{rng.randrange(24):02}:{rng.randrange(0, 60, 5):02}\t"
         f"{' '.join(rng.choice(words) for _ in range(rng.randint(2, 6)))}\t{rng.randrange(10**6)}\n"
         for _ in range(200000)]
# Members are slices of one long text, far apart enough that deflate's window never sees a repeat.
corpus = "".join(lines).encode()

def text(size):
    start, out = rng.randrange(len(corpus)), bytearray()
    while len(out) < size:
        out += corpus[start:start + size - len(out)]
        start = 0
    return bytes(out)

def make(path, count, low, high):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for n in range(count):
            size = rng.randint(low, high)
            data = rng.randbytes(size) if n % 5 == 4 else text(size)
            archive.writestr(f"day{n % 7}/channel{n % 40:02}/programme{n:05}.txt", data)

stages = [("2,000 members", 2000, 5_000, 45_000),
          ("20,000 members", 20000, 1_000, 9_000),
          ("1 GiB", 32, 30 << 20, 34 << 20)]
peers = {
    "bsdtar": lambda archive, out: ["bsdtar", "-x", "-f", archive, "-C", out, "-s", ",.*/,,"],
    "unzip": lambda archive, out: ["unzip", "-j", "-o", "-q", archive, "-d", out],
}
ours = lambda archive, out: [extractor, "e", archive, out]

# /usr/bin/time reports the command's own peak; a child of this process would count the parent's.
def run(command, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    rss_file = os.path.join(work, "rss")
    start = time.perf_counter()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, *command],
                            stdout=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{command[0]} failed with status {status}")
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1]) / 1024

def same_files(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL).returncode == 0

for stage, count, low, high in stages:
    archive = os.path.join(work, "bench.zip")
    make(archive, count, low, high)
    print(f"{stage}: {os.path.getsize(archive) >> 20} MiB packed", file=sys.stderr)
    tools = {"ours": ours, **peers}
    times = {name: [] for name in tools}
    rss = {name: [] for name in tools}
    for round in range(rounds + 1):
        order = list(tools) if round % 2 == 0 else list(reversed(tools))
        for name in order:
            elapsed, peak = run(tools[name](archive, os.path.join(work, name)), os.path.join(work, name))
            if round > 0:  # the first round warms the page cache
                times[name].append(elapsed)
                rss[name].append(peak)
    for peer in peers:
        if not same_files(os.path.join(work, "ours"), os.path.join(work, peer)):
            sys.exit(f"{stage}: zovt-extract and {peer} wrote different files")
        ours_s, peer_s = statistics.median(times["ours"]), statistics.median(times[peer])
        print(f"row\t{stage}\t{ours_s:.4f}\t{peer_s:.4f}\t{statistics.median(rss['ours']):.1f}\t"
              f"{statistics.median(rss[peer]):.1f}\t{peer}", flush=True)
        print(f"  {stage}: ours/{peer} = {ours_s / peer_s:.2f}", file=sys.stderr)
    for name in tools:
        shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    os.remove(archive)
PY
