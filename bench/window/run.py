#!/usr/bin/env python3
"""Times the main window's stages against their peers, alternating runs, and prints one row per stage
(see bench/run.sh): the program file's start-up to first paint against a window with one Chinese
label and an empty window, the body phase of an update against the bare HTTP client, and the whole
update road against curl, unzip and ls."""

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
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 11
stages = sys.argv[3].split(",") if len(sys.argv) > 3 else ["startup", "after-kill", "body", "update"]
bench = build / "bench" / "window" / "zovt_window_bench"
server_program = build / "bench" / "window" / "zovt_window_file_server"
first_paint = build / "bench" / "window" / "zovt_first_paint"
program_file = build / "src" / "ZOVT"
label_window = build / "bench" / "window" / "zovt_anchor_label_window"
empty_window = build / "bench" / "window" / "zovt_anchor_empty_window"
fetch = build / "bench" / "http" / "zovt-http-fetch"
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


def painted(command, cwd=None):
    """Seconds from launch to first paint and peak MB, as zovt_first_paint measures them."""
    out = subprocess.run([str(first_paint), *command], cwd=cwd, check=True, stdout=subprocess.PIPE).stdout
    seconds, rss = out.split()
    return float(seconds), float(rss)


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


def alternate(stage, ours, *anchors):
    """ours and each anchor's run are functions returning (seconds, MB); anchors are (name, run) pairs.
    All take turns, the order turning by one each round, reversed every other round; one row for each
    anchor, with the medians of one go."""
    runs = [("ours", ours), *anchors]
    results = {name: [] for name, _ in runs}
    for _, run in runs:
        run()  # warm-up: page cache, font cache
    for round_ in range(rounds):
        order = runs[(round_ // 2) % len(runs):] + runs[:(round_ // 2) % len(runs)]
        if round_ % 2:
            order.reverse()
        for name, run in order:
            results[name].append(run())

    def medians(name):
        return (statistics.median(s for s, _ in results[name]), statistics.median(m for _, m in results[name]))

    our_s, our_mb = medians("ours")
    for name, _ in anchors:
        their_s, their_mb = medians(name)
        print(f"row\t{stage}\t{our_s:.4f}\t{their_s:.4f}\t{our_mb:.1f}\t{their_mb:.1f}\t{name}", flush=True)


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


def make_members(path, count):
    """count schedule-like members of 1 to 9 kB, a fifth of them noise, as a broadcaster's full set."""
    rng = random.Random(937)
    words = "news weather film sport music drama report live final series episode channel".split()
    lines = [f"{h:02}:{m:02} " + " ".join(rng.choice(words) for _ in range(rng.randint(2, 6))) + "\r\n"
             for h in range(24) for m in range(0, 60, 5)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for n in range(count):
            size = rng.randint(1_000, 9_000)
            data = rng.randbytes(size) if n % 5 == 4 else "".join(rng.choices(lines, k=size // 30)).encode()
            archive.writestr(f"ZOVT-{n + 1}.txt", data)
    return count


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


def with_old_set(folder, archive):
    """A fresh program folder whose schedule folder holds the set an update replaces: the same files."""
    fresh(folder)
    subprocess.run(["unzip", "-q", str(archive), "-d", str(folder / "zovt")], check=True)
    subprocess.run(["sync"], check=True)
    return folder


def start_after_kill(work, old_files=20000, channels=1000):
    """A start after the program was killed while an update deleted the set it replaced, against a
    normal start of the same folder: the program file from launch to its first paint."""
    program = fresh(work / "after-kill")
    shutil.copy2(program_file, program / "ZOVT")
    (program / "zovt").mkdir()
    for n in range(1, channels + 1):
        (program / "zovt" / f"ZOVT-{n}.txt").write_bytes(b"x")
    discard, journal = program / ".zovt.discard", program / ".zovt.journal"

    def cleared():
        shutil.rmtree(discard, ignore_errors=True)
        journal.unlink(missing_ok=True)
        subprocess.run(["sync"], check=True)
        return program

    def killed_while_deleting():
        cleared()
        discard.mkdir()
        for n in range(old_files):
            (discard / f"ZOVT-{n}.txt").write_bytes(b"x" * 300)
        journal.write_text("ZOVT update journal 1\nfolder zovt\naside .zovt.previous\ndiscard .zovt.discard\n"
                           f"inode {discard.stat().st_ino}\n")
        subprocess.run(["sync"], check=True)
        return program

    log(f"window: start-up after a kill during the deletion of {old_files:,} old files")
    alternate(f"window start-up to first paint after a kill while {old_files:,} old files went",
              lambda: painted([str(killed_while_deleting() / "ZOVT")], cwd=program),
              ("a normal start of the same folder", lambda: painted([str(cleared() / "ZOVT")], cwd=program)))


def main():
    os.environ["QT_QPA_PLATFORM"] = "xcb"
    work = Path(tempfile.mkdtemp(prefix="zovt-window-bench-"))
    os.environ.setdefault("XDG_RUNTIME_DIR", str(fresh(work / "runtime")))
    os.chmod(os.environ["XDG_RUNTIME_DIR"], 0o700)
    try:
        if "startup" in stages:
            for count in (0, 1000, 10000):
                # The program file as a user has it: a copy in a folder of its own, "zovt" beside it.
                program = fresh(work / f"startup-{count}")
                shutil.copy2(program_file, program / "ZOVT")
                (program / "zovt").mkdir()
                for n in range(1, count + 1):
                    (program / "zovt" / f"ZOVT-{n}.txt").write_bytes(b"x")
                log(f"window: start-up with {count} channels")
                alternate(f"window start-up to first paint, {count:,} channels",
                          lambda: painted([str(program / "ZOVT")], cwd=program),
                          ("one Chinese label, same face and size", lambda: painted([str(label_window)])),
                          ("empty Qt window, same size", lambda: painted([str(empty_window)])))

        if "after-kill" in stages:
            start_after_kill(work)

        if "body" in stages:
            body = work / "body.bin"
            body.write_bytes(random.Random(1).randbytes(50 * MiB))
            log("window: body phase of 50 MB")
            with Server(body) as server:
                alternate("window body phase of an update, 50 MB",
                          lambda: measured([str(bench), "body", server.url], printed=True),
                          ("HttpClient alone (zovt-http-fetch)",
                           lambda: measured([str(fetch), "--body-seconds", server.url, str(work / "fetched.zip")],
                                            printed=True)))
            body.unlink()

        if "update" in stages:
            # Both sides whole process trees over a folder that holds the set being replaced: ours from its
            # start (the window's own start-up included) to the refreshed list, the five-second unpack delay
            # left out; theirs from curl's start to ls's end.
            for label, make in (("5 MB", lambda path: make_archive(path, 5 * MiB)),
                                ("50 MB", lambda path: make_archive(path, 50 * MiB)),
                                ("20,000 members", lambda path: make_members(path, 20000))):
                archive = work / "update.zip"
                members = make(archive)
                log(f"window: update road, {label}: {archive.stat().st_size >> 20} MiB archive of {members} files")
                ours_folder, their_folder = work / "ours", work / "theirs"
                with Server(archive) as server:
                    anchor = (f"curl -s -o zovt.zip '{server.url}' && unzip -o -q zovt.zip -d zovt"
                              " && ls zovt >/dev/null")
                    alternate(f"update road, click to refreshed list, {label}",
                              lambda: measured([str(bench), "update", str(with_old_set(ours_folder, archive)),
                                                server.url]),
                              ("curl -o && unzip -o && ls",
                               lambda: measured(["sh", "-c", anchor], cwd=with_old_set(their_folder, archive))))
                archive.unlink()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
