#!/usr/bin/env bash
# zovt-extract against bsdtar -x (libarchive), unzip -j and 7z e on generated archives of 2,000
# members, 20,000 members and about 1 GiB, writing into fresh folders on the disk and on tmpfs, and
# against the limit: inflate alone (bsdtar -xO > /dev/null) plus writing the same bytes. Prints one
# row per stage and peer:
# row<TAB>stage<TAB>our s<TAB>peer s<TAB>our peak RSS MB<TAB>peer peak RSS MB<TAB>peer
# Usage: bench/extractor/run.sh <build-dir> [rounds]
set -euo pipefail

build=${1:?usage: run.sh <build-dir> [rounds]}
rounds=${2:-5}
extractor=$(realpath "$build/src/extractor/zovt-extract")
writer=$(realpath "$build/bench/extractor/zovt_write_files")
[[ -x $extractor ]] || { echo "no zovt-extract in $build: build the zovt-extract target first" >&2; exit 1; }
[[ -x $writer ]] || { echo "no zovt_write_files in $build: configure with -DZOVT_BUILD_BENCH=ON" >&2; exit 1; }

need=()
command -v python3 >/dev/null || need+=(python3)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v unzip >/dev/null || need+=(unzip)
command -v 7z >/dev/null || need+=(p7zip-full)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${need[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

# The same stages on the disk of the temporary folder and, when it has room, on tmpfs.
disk=$(mktemp -d "${TMPDIR:-/tmp}/zovt-extract-bench-XXXXXX")
folders=("disk:$disk")
echo "disk: $(df --output=source,fstype "$disk" | tail -n1 | tr -s ' ')" >&2
shm=
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt $((8 * 1024 * 1024)) ]; then
    shm=$(mktemp -d /dev/shm/zovt-extract-bench-XXXXXX)
    folders+=("tmpfs:$shm")
fi
trap 'rm -rf "$disk" ${shm:+"$shm"}' EXIT

python3 - "$extractor" "$writer" "$rounds" "${folders[@]}" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time, zipfile

extractor, writer, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
folders = [f.split(":", 1) for f in sys.argv[4:]]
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
    "7z": lambda archive, out: ["7z", "e", "-y", "-bso0", "-bsp0", f"-o{out}", archive],
}
ours = lambda archive, out: [extractor, "e", archive, out]

# /usr/bin/time reports the command's own peak; a child of this process would count the parent's. On
# the disk, each run starts once the last one's writes are on it.
def run(command, out, stdout=subprocess.DEVNULL):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    os.sync()
    rss_file = os.path.join(out + ".rss")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, *command], stdout=stdout)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed with status {done.returncode}")
    with open(rss_file) as f:
        peak = int(f.read().split()[-1]) / 1024
    os.remove(rss_file)
    return elapsed, peak, done.stdout

def same_files(a, b):
    return subprocess.run(["diff", "-r", "-q", a, b], stdout=subprocess.DEVNULL).returncode == 0

def row(stage, ours_s, ours_mb, peer_s, peer_mb, peer):
    print(f"row\t{stage}\t{ours_s:.4f}\t{peer_s:.4f}\t{ours_mb:.1f}\t{peer_mb:.1f}\t{peer}", flush=True)
    print(f"  {stage}: ours/{peer} = {ours_s / peer_s:.2f}", file=sys.stderr)

for where, work in folders:
    for stage, count, low, high in stages:
        stage = f"{stage}, {where}"
        archive = os.path.join(work, "bench.zip")
        make(archive, count, low, high)
        print(f"{stage}: {os.path.getsize(archive) >> 20} MiB packed", file=sys.stderr)
        tools = {"ours": ours, **peers}
        times = {name: [] for name in [*tools, "inflate", "write"]}
        rss = {name: [] for name in times}
        # The limit's two halves run in the turns too: inflating to /dev/null, then writing the
        # members ours wrote (loaded first, so only the writing is timed).
        def inflate(archive, out):
            return ["bsdtar", "-xO", "-f", archive]
        names = [*tools, "inflate", "write"]
        for round in range(rounds + 1):
            order = names[round % len(names):] + names[:round % len(names)]
            if round % 2:
                order.reverse()
            for name in order:
                out = os.path.join(work, name)
                if name == "write":
                    source = os.path.join(work, "ours")
                    if not os.path.isdir(source):
                        run(ours(archive, source), source)
                    elapsed, peak, printed = run([writer, source, out], out, subprocess.PIPE)
                    elapsed = float(printed.split()[-1])
                elif name == "inflate":
                    elapsed, peak, _ = run(inflate(archive, out), out)
                else:
                    elapsed, peak, _ = run(tools[name](archive, out), out)
                if round > 0:  # the first round warms the page cache
                    times[name].append(elapsed)
                    rss[name].append(peak)
        median = {name: statistics.median(times[name]) for name in times}
        peak = {name: statistics.median(rss[name]) for name in rss}
        for peer in peers:
            if not same_files(os.path.join(work, "ours"), os.path.join(work, peer)):
                sys.exit(f"{stage}: zovt-extract and {peer} wrote different files")
            row(stage, median["ours"], peak["ours"], median[peer], peak[peer], peer)
        row(stage, median["ours"], peak["ours"], median["inflate"] + median["write"],
            peak["inflate"], "limit: bsdtar -xO >/dev/null + writing the bytes")
        for name in times:
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)
        os.remove(archive)
PY
