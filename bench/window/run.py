#!/usr/bin/env python3
"""Times the main window's stages against their peers, alternating runs, and prints one row per stage
(see bench/run.sh): start-up to first paint against an empty Qt window, the body phase of an update
against the bare HTTP client, and the whole update road against curl, unzip and ls."""

import os
import resource
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

build = Path(sys.argv[1]).resolve()
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
bench = build / "bench" / "window" / "zovt_window_bench"
server_program = build / "bench" / "window" / "zovt_window_file_server"
MiB = 1024 * 1024


def log(*args):
    print(*args, file=sys.stderr, flush=True)


def run_once(command, cwd=None, printed=False):
    """Runs command to its end; returns its seconds (the ones it printed, when printed) and the peak
    resident memory in MB of it and the children it waited for."""
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    seconds = time.perf_counter() - start
    status = process.returncode
    if status != 0:
        raise RuntimeError(f"{command[0]} failed ({status}): {err.decode(errors='replace')[-2000:]}")
    if printed:
        seconds = float(out.split()[-1])
    return seconds


def measured(command, cwd=None, printed=False):
    # ru_maxrss of RUSAGE_CHILDREN only grows, so each run goes in a child process of its own.
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            seconds = run_once(command, cwd, printed)
            rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
            os.write(write, f"{seconds} {rss}".encode())
            os._exit(0)
        except Exception as error:  # noqa: BLE001
            os.write(write, f"error {error}".encode())
            os._exit(1)
    os.close(write)
    with os.fdopen(read) as pipe:
        answer = pipe.read()
    os.waitpid(pid, 0)
    if answer.startswith("error"):
        raise RuntimeError(answer)
    seconds, rss = answer.split()
    return float(seconds), float(rss)


def alternate(stage, ours, anchor, anchor_name):
    """ours and anchor are functions returning (seconds, MB); they take turns, the first alternating."""
    results = {"ours": [], "anchor": []}
    for round_ in range(rounds):
        order = [("ours", ours), ("anchor", anchor)]
        if round_ % 2:
            order.reverse()
        for name, run in order:
            results[name].append(run())
    line = [stage]
    for name in ("ours", "anchor"):
        line.append(f"{statistics.median(s for s, _ in results[name]):.4f}")
    for name in ("ours", "anchor"):
        line.append(f"{statistics.median(m for _, m in results[name]):.1f}")
    line.append(anchor_name)
    print("row\t" + "\t".join(line), flush=True)


def make_archive(path, size):
    """Schedule-like text files, a fifth of them noise, packed until the archive has size bytes."""
    rng = random.Random(936)
    words = ("news weather film sport music drama report live final series episode channel morning "
             "evening night documentary kids quiz talk show concert match league travel").split()
    lines = [f"{h:02}:{m:02} " + " ".join(rng.choice(words) for _ in range(rng.randint(2, 6))) + "\r\n"
             for h in range(24) for m in range(0, 60, 5)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        n = 0
        while archive.fp.tell() < size:
            if n % 5 == 4:
                data = rng.randbytes(200_000)
            else:
                data = "".join(rng.choices(lines, k=8_000)).encode()
            archive.writestr(f"ZOVT-{n + 1}.txt", data)
            n += 1
    return n


class Server:
    def __init__(self, file):
        self.process = subprocess.Popen([str(server_program), str(file)], stdout=subprocess.PIPE)
        port = self.process.stdout.readline().decode().strip()
        self.url = f"http://127.0.0.1:{port}/download/showtime.zip"

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.kill()
        self.process.wait()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def main():
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    work = Path(tempfile.mkdtemp(prefix="zovt-window-bench-"))
    os.environ.setdefault("XDG_RUNTIME_DIR", str(fresh(work / "runtime")))
    os.chmod(os.environ["XDG_RUNTIME_DIR"], 0o700)
    try:
        for count in (0, 1000, 10000):
            program = fresh(work / f"startup-{count}")
            (program / "zovt").mkdir()
            for n in range(1, count + 1):
                (program / "zovt" / f"ZOVT-{n}.txt").write_bytes(b"x")
            log(f"window: start-up with {count} channels")
            alternate(f"window start-up to first paint, {count:,} channels",
                      lambda: measured([str(bench), "startup", "form", str(program)]),
                      lambda: measured([str(bench), "startup", "empty"]),
                      "empty Qt window")

        body = work / "body.bin"
        body.write_bytes(random.Random(1).randbytes(50 * MiB))
        log("window: body phase of 50 MB")
        with Server(body) as server:
            alternate("window body phase of an update, 50 MB",
                      lambda: measured([str(bench), "body", "window", server.url], printed=True),
                      lambda: measured([str(bench), "body", "client", server.url], printed=True),
                      "HttpClient alone")
        body.unlink()

        for megabytes in (5, 50):
            archive = work / f"update-{megabytes}.zip"
            members = make_archive(archive, megabytes * MiB)
            log(f"window: update road, {megabytes} MB archive of {members} files")
            ours_folder, their_folder = work / "ours", work / "theirs"
            with Server(archive) as server:
                anchor = (f"curl -s -o zovt.zip '{server.url}' && unzip -j -o -q zovt.zip -d zovt"
                          " && ls zovt >/dev/null")
                alternate(f"update road, click to refreshed list, {megabytes} MB",
                          lambda: measured([str(bench), "update", str(fresh(ours_folder)), server.url],
                                           printed=True),
                          lambda: measured(["sh", "-c", anchor], cwd=fresh(their_folder)),
                          "curl -o && unzip -j && ls")
            archive.unlink()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
