#!/usr/bin/env python3
"""Runs the real window (build/tests/window/zovt_window_driver) against a loopback broadcaster, many
times over, and counts what a fresh start then finds in the schedule folder.

  trials.py two-windows <build> [trials]   two windows press at the same moment (default 20 trials)
  trials.py kills <build> [kills]          SIGKILL at a random moment of an update of a large archive
                                           (download, wait, extraction, accept, rescan), then a fresh
                                           start (default 50 kills)
  trials.py closes <build> [closes]        the window manager's close (with DISPLAY set, e.g. under
                                           xvfb-run), SIGTERM, SIGHUP or SIGINT at a random moment of
                                           the extraction of a 20,000-member archive: how long until
                                           the program ended, then a fresh start (default 30)

Each trial starts from an old set; the fresh start's folder is counted as "old", "new" or "mix", and
anything else of an update found after it (an entry beside the folder other than .zovt.lock, del.bat
or an extractor temporary in it, an extractor still running) as a leftover. Not a test: it takes
minutes and prints counts for people to read."""

import ctypes
import http.server
import os
import random
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from pathlib import Path


class Broadcaster(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, archive, seconds):
        self.archive = archive
        self.seconds = seconds  # how long the body takes to send
        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.server_address[1]}{path}"


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.server.archive if self.path.startswith("/download/") else b"ok"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        pieces = 50 if body is self.server.archive else 1
        step = len(body) // pieces + 1
        try:
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                if pieces > 1:
                    time.sleep(self.server.seconds / pieces)
        except OSError:
            pass


def make_archive(members):
    path = Path(tempfile.mkdtemp()) / "a.zip"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for i in range(members):
            archive.writestr(f"set/{i}.txt", f"new {i}\n" * 20)
    data = path.read_bytes()
    shutil.rmtree(path.parent)
    return data, {f"{i}.txt": (f"new {i}\n" * 20).encode() for i in range(members)}


def make_old_set(template, files):
    folder = template / "zovt"
    folder.mkdir(parents=True)
    for i in range(files):
        (folder / f"old{i}.txt").write_bytes(f"old {i}\n".encode())
    return {f"old{i}.txt": f"old {i}\n".encode() for i in range(files)}


def tree(folder):
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read() if os.path.isfile(path) else b"?"
    return found


def extractors(program):
    """Extractors at work in program's folder (others may run on the machine)."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            stat = open(f"/proc/{pid}/stat").read()
            here = os.readlink(f"/proc/{pid}/cwd") == str(program)
        except OSError:
            continue
        if here and "(winrar.exe)" in stat and stat[stat.rindex(")") + 2] not in "ZX":
            found.append(int(pid))
    return found


def fresh_program(template, root):
    program = root / "program"
    if program.exists():
        shutil.rmtree(program)
    shutil.copytree(template, program, symlinks=True)
    return program


def classify(program, old, new):
    """The fresh start's view: its set and the leftovers."""
    now = tree(program / "zovt")
    kind = "old" if now == old else "new" if now == new else "mix"
    left = sorted(set(os.listdir(program)) - {"zovt", ".zovt.lock"})
    left += [f"zovt/{n}" for n in now if n == "del.bat" or n.startswith(".zovt-extract-")]
    if extractors(program):
        left.append("extractor running")
    return kind, left


def driver(build, program, cwd, server=None, press_at=0, now=False, platform="offscreen"):
    command = [str(build / "tests/window/zovt_window_driver"), str(program)]
    if server:
        command += [server.url("/download/showtime.zip"), server.url("/?qq=zovt_InternetCheckConnection"),
                    str(press_at)] + (["now"] if now else [])
    return subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=dict(os.environ, QT_QPA_PLATFORM=platform))


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]


def windows_of(pid):
    return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                          capture_output=True, text=True, timeout=30).stdout.split()


def request_close(found):
    """The window manager's close (WM_DELETE_WINDOW) to the windows found."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    for window in found:
        event = ClientMessage(type=33, window=int(window), format=32,
                              message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", 0))
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def fresh_start(build, program, cwd):
    out = driver(build, program, cwd).communicate(timeout=900)[0].decode()
    return [line for line in out.splitlines() if line.startswith("report ")]


def setting(prefix, old_files, members, seconds):
    """A folder for the trials, the template of the program folder with its old set, the new set,
    and the broadcaster of its archive."""
    root = Path(tempfile.mkdtemp(prefix=prefix))
    template = root / "template"
    old = make_old_set(template, old_files)
    archive, new = make_archive(members)
    return root, template, old, new, Broadcaster(archive, seconds)


def two_windows(build, trials):
    root, template, old, new, server = setting("zovt-two-", 41, 200, 0.5)
    counts = {"old": 0, "new": 0, "mix": 0}
    errors = {}
    leftovers = 0
    for trial in range(trials):
        program = fresh_program(template, root)
        press = int(time.time() * 1000) + 1500
        windows = [driver(build, program, root, server, press, now=True) for _ in range(2)]
        outputs = [w.communicate(timeout=120)[0].decode() for w in windows]
        reports = [line for out in outputs for line in out.splitlines() if line.startswith("report ")]
        kind, left = classify(program, old, new)
        reports += fresh_start(build, program, root)
        counts[kind] += 1
        errors[len(reports)] = errors.get(len(reports), 0) + 1
        leftovers += bool(left)
        print(f"trial {trial + 1}: {kind}, {len(reports)} error(s) {reports}, leftovers {left}", flush=True)
    print(f"two windows, {trials} trials: old {counts['old']}, new {counts['new']}, mix {counts['mix']}; "
          f"trials by number of errors {errors}; trials with leftovers {leftovers}")
    shutil.rmtree(root)


def phase_of(program, window, begun):
    """Where the update is, as the folder shows it; begun: an earlier look found it under way."""
    if (program / ".zovt.discard").exists():
        return "accept"
    if extractors(program):
        return "extraction"
    if (program / ".zovt.previous").exists():
        return "wait"
    if (program / ".zovt.journal").exists():
        return "download"
    if window.poll() is not None:
        return "done"
    return "rescan" if begun else "start"


def kills(build, count):
    root, template, old, new, server = setting("zovt-kills-", 20000, 20000, 1.5)
    print(f"archive {len(server.archive)} bytes, 20,000 members; old set 20,000 files", flush=True)

    # One update without a kill: when each phase begins.
    program = fresh_program(template, root)
    start = time.monotonic()
    window = driver(build, program, root, server)
    phases = {}
    while window.poll() is None:
        phases.setdefault(phase_of(program, window, "download" in phases), time.monotonic() - start)
        time.sleep(0.002)
    total = time.monotonic() - start
    print("phases begin at " + ", ".join(f"{p} {t:.2f} s" for p, t in phases.items()) + f"; ends {total:.2f} s",
          flush=True)
    assert classify(program, old, new) == ("new", []), classify(program, old, new)
    order = [p for p in ("download", "wait", "extraction", "accept", "rescan") if p in phases]
    bounds = [phases[p] for p in order] + [total]

    counts = {"old": 0, "new": 0, "mix": 0}
    by_phase = {}
    leftovers = 0
    for kill in range(count):
        program = fresh_program(template, root)
        # A phase at random, then a moment in it: the short ones are hit as often as the long ones.
        which = kill % len(order)
        at = random.uniform(bounds[which], bounds[which + 1])
        start = time.monotonic()
        window = driver(build, program, root, server)
        begun = False
        while time.monotonic() - start < at and window.poll() is None:
            begun = begun or (program / ".zovt.journal").exists()
            time.sleep(0.001)
        phase = phase_of(program, window, begun)
        window.send_signal(signal.SIGKILL)
        window.wait()
        reports = fresh_start(build, program, root)
        kind, left = classify(program, old, new)
        counts[kind] += 1
        by_phase[phase] = by_phase.get(phase, 0) + 1
        leftovers += bool(left) or bool(reports)
        print(f"kill {kill + 1} at {at:.2f} s ({phase}): {kind}, leftovers {left}, reports {reports}", flush=True)
    print(f"{count} kills: old {counts['old']}, new {counts['new']}, mix {counts['mix']}, "
          f"with leftovers {leftovers}; kills by phase {by_phase}")
    shutil.rmtree(root)


def closes(build, count):
    root, template, old, new, server = setting("zovt-closes-", 2000, 20000, 0.2)
    requests = (["window manager"] if os.environ.get("DISPLAY") else []) + [signal.SIGTERM, signal.SIGHUP,
                                                                            signal.SIGINT]
    platform = "xcb" if os.environ.get("DISPLAY") else "offscreen"

    def extraction(window, program):
        """When the extraction began and ended (monotonic), from one update's watched folder."""
        began = ended = None
        while window.poll() is None:
            running = bool(extractors(program))
            now = time.monotonic()
            if running and began is None:
                began = now
            if began is not None and not running and ended is None:
                ended = now
            time.sleep(0.001)
        return began, ended

    program = fresh_program(template, root)
    began, ended = extraction(driver(build, program, root, server, now=True, platform=platform), program)
    assert began is not None and ended is not None, "no extraction seen"
    span = ended - began
    print(f"archive {len(server.archive)} bytes, 20,000 members; the extraction takes {span:.2f} s", flush=True)

    took = []
    counts = {"old": 0, "new": 0, "mix": 0}
    missed = 0
    for close in range(count):
        program = fresh_program(template, root)
        request = requests[close % len(requests)]
        window = driver(build, program, root, server, now=True, platform=platform)
        found = windows_of(window.pid) if request == "window manager" else []
        while not extractors(program) and window.poll() is None:
            time.sleep(0.001)
        time.sleep(random.uniform(0, span * 0.9))
        if not extractors(program):
            missed += 1
        asked = time.monotonic()
        if request == "window manager":
            request_close(found)
        else:
            window.send_signal(request)
        window.wait()
        took.append(time.monotonic() - asked)
        reports = fresh_start(build, program, root)
        kind, left = classify(program, old, new)
        counts[kind] += 1
        name = request if request == "window manager" else signal.Signals(request).name
        print(f"close {close + 1} by {name}: exit {window.returncode} after "
              f"{took[-1] * 1000:.0f} ms; {kind}, leftovers {left}, reports {reports}", flush=True)
    took.sort()
    print(f"{count} closes ({missed} after the extraction had ended): within 1 s {sum(t <= 1 for t in took)}, "
          f"median {took[len(took) // 2] * 1000:.0f} ms, longest {took[-1] * 1000:.0f} ms; "
          f"old {counts['old']}, new {counts['new']}, mix {counts['mix']}")
    shutil.rmtree(root)


if __name__ == "__main__":
    modes = {"two-windows": (two_windows, 20), "kills": (kills, 50), "closes": (closes, 30)}
    if len(sys.argv) < 3 or sys.argv[1] not in modes:
        sys.exit(__doc__)
    build = Path(sys.argv[2]).resolve()
    run, default = modes[sys.argv[1]]
    run(build, int(sys.argv[3]) if len(sys.argv) > 3 else default)
