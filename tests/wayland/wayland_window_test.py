#!/usr/bin/python3
"""The program on Wayland, as a process of its own under weston, for what only a Wayland compositor
shows: the window maps with its Chinese texts (read back through the accessibility bus), answers the
compositor's pings while a transfer waits for its last bytes and while the extractor runs, and
a close request (SIGTERM: weston has no way to send xdg_toplevel.close) during a transfer ends it
within a second with the old schedules kept.

weston runs on its X11 back end inside Xvfb: its headless back end has no pointer, and weston's
desktop shell pings a client when the pointer enters one of its surfaces. The test moves the pointer
between the panel and the window, and times each ping from weston's side (WAYLAND_DEBUG=server): from
the ping sent to the pong received.

Usage: wayland_window_test.py PROGRAM DOWNLOAD_URL CHECK_URL. Ends with 77, saying why, where weston,
the Wayland platform plugin or the accessibility bus is missing or the compositor does not start.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from urllib.parse import urlsplit

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "installed"))
sys.path.insert(0, str(HERE.parent.parent / "tools" / "sample-broadcaster"))
import schedules  # noqa: E402
SKIP = 77
LONGEST_ANSWER_MS = 200
CLOSE_WITHIN_S = 1.0
TITLE = "ZOVT电视节目预告系统"
UPDATE = "更新电视节目列表"
LIST = "电视节目目录"


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIP)


def fail(reason):
    print(f"FAIL: {reason}", flush=True)
    sys.exit(1)


def wayland_clock_ms():
    # libwayland's debug lines carry the wall clock in microseconds, cut to 32 bits, as milliseconds.
    return (time.time_ns() // 1000 % (1 << 32)) / 1000


def archive():
    """The sample broadcaster's schedules and one big member, so that the extractor is still
    writing when it is caught."""
    path = Path(tempfile.mkdtemp()) / "showtime.zip"
    path.write_bytes(schedules.build_archive())
    with zipfile.ZipFile(path, "a", compression=zipfile.ZIP_DEFLATED) as zip_file:
        line = b"00:00 \xd0\xc2\xce\xc5\r\n"
        zip_file.writestr("big.txt", line * ((96 << 20) // len(line)))
    body = path.read_bytes()
    shutil.rmtree(path.parent)
    return body


class Broadcaster:
    """Answers the connectivity check, and the archive: all but its last bytes at once, the rest
    when `release` is set (or never)."""

    def __init__(self, port, body):
        self.body = body
        self.requests = 0
        self.holding = threading.Event()
        self.release = threading.Event()
        broadcaster = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                if urlsplit(self.path).path != "/download/showtime.zip":
                    answer = b"online\r\n"
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(answer)))
                    self.end_headers()
                    self.wfile.write(answer)
                    return
                broadcaster.requests += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/zip")
                self.send_header("Content-Length", str(len(broadcaster.body)))
                self.end_headers()
                self.wfile.write(broadcaster.body[:-16])
                self.wfile.flush()
                broadcaster.holding.set()
                while not broadcaster.release.wait(0.1):
                    if broadcaster.closing:
                        return
                self.wfile.write(broadcaster.body[-16:])

        self.closing = False
        ThreadingHTTPServer.allow_reuse_address = True
        try:
            self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        except OSError as error:
            fail(f"the broadcaster cannot listen on 127.0.0.1:{port}: {error}")
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.closing = True
        self.server.shutdown()


class Pointer:
    """Moves the pointer between the panel and a point of the window every 50 ms, so weston pings
    the program at every entry."""

    def __init__(self, display, inside):
        self.display, self.inside = display, inside
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def move(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.display, check=False)

    def run(self):
        while not self.stop.is_set():
            self.move(512, 10)
            time.sleep(0.05)
            self.move(*self.inside)
            time.sleep(0.05)

    def end(self):
        self.stop.set()
        self.thread.join()


PING = re.compile(r"^\[\s*(\d+\.\d+)\]\s+-> xdg_wm_base@\d+\.ping\((\d+)\)")
PONG = re.compile(r"^\[\s*(\d+\.\d+)\]\s+xdg_wm_base@\d+\.pong\((\d+)\)")


def pings(log):
    """(sent, answered or None) in weston's milliseconds, for every ping weston sent."""
    sent, answered = {}, {}
    with open(log, errors="replace") as lines:
        for line in lines:
            if m := PING.match(line):
                sent[m[2]] = float(m[1])
            elif m := PONG.match(line):
                answered[m[2]] = float(m[1])
    return [(at, answered.get(serial)) for serial, at in sent.items()]


def children(pid):
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    found = []
    for task in tasks:
        try:
            found += [int(child) for child in Path(f"/proc/{pid}/task/{task}/children").read_text().split()]
        except OSError:
            pass
    return found


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    program, download, check = sys.argv[1:]
    for command in ("weston", "xdotool", "Xvfb", "dbus-daemon"):
        if not shutil.which(command):
            skip(f"{command} is not installed")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        skip("python3-pyatspi is not installed")
    plugins = subprocess.run(["qtpaths6", "--plugin-dir"], capture_output=True, text=True).stdout.strip() \
        if shutil.which("qtpaths6") else ""
    if plugins and not list(Path(plugins, "platforms").glob("libqwayland-*.so")):
        skip("the Qt Wayland platform plugin (qt6-wayland) is not installed")
    for url in (download, check):
        if urlsplit(url).hostname != "127.0.0.1":
            skip(f"the program is built to fetch from {url}, not the loopback")
    if urlsplit(download).path != "/download/showtime.zip":
        skip(f"the program is built to fetch {download}, which the test does not serve")
    ports = {urlsplit(url).port or 80 for url in (download, check)}
    if len(ports) != 1:
        skip("the download and check addresses have different ports")

    work = Path(tempfile.mkdtemp(prefix="zovt-wayland-"))
    try:
        run(program, ports.pop(), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def start_display(work):
    """Xvfb, and weston on it with its protocol log; the environments of the pointer and the program."""
    # Xvfb picks a free display itself and says which.
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(writer,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(writer)
    with os.fdopen(reader) as answer:
        number = answer.readline().strip()
    if not number:
        skip("Xvfb did not start")
    display = dict(os.environ, DISPLAY=f":{number}")
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    weston_env = dict(display, XDG_RUNTIME_DIR=str(runtime), WAYLAND_DEBUG="server")
    weston_env.pop("WAYLAND_DISPLAY", None)
    log = work / "weston.log"
    weston = subprocess.Popen(["weston", "--backend=x11-backend.so", "--use-pixman", "--width=1024",
                               "--height=768", "--socket=zovt-test", "--idle-time=0",
                               f"--log={work / 'weston-own.log'}"],
                              env=weston_env, stdout=subprocess.DEVNULL, stderr=open(log, "w"))
    for _ in range(100):
        if (runtime / "zovt-test").exists() or weston.poll() is not None:
            break
        time.sleep(0.1)
    if not (runtime / "zovt-test").exists():
        own = (work / "weston-own.log").read_text(errors="replace") if (work / "weston-own.log").exists() else ""
        weston.kill()
        xvfb.kill()
        skip("weston did not start: " + " | ".join(own.strip().splitlines()[-3:]))
    program_env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    program_env.update(XDG_RUNTIME_DIR=str(runtime), WAYLAND_DISPLAY="zovt-test", QT_QPA_PLATFORM="wayland",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    return xvfb, weston, log, display, program_env


def run(program, port, work):
    import window_smoke as smoke

    broadcaster = Broadcaster(port, archive())
    try:
        xvfb, weston, log, display, program_env = start_display(work)
    except BaseException:
        broadcaster.close()
        raise
    folder = work / "program"
    folder.mkdir()
    shutil.copy(program, folder / "ZOVT")
    (folder / "zovt").mkdir()
    (folder / "zovt" / "oldchannel.txt").write_bytes(b"19:00 old news\r\n")
    errors = work / "program.log"
    with open(errors, "w") as error_file:
        zovt = subprocess.Popen([str(folder / "ZOVT")], cwd=folder, env=program_env, stderr=error_file,
                                stdin=subprocess.DEVNULL)
    pointer = None
    try:
        app = smoke.wait_for(30, "window on the accessibility bus", lambda: smoke.application(zovt.pid), zovt, errors)
        window = smoke.wait_for(30, f"window titled {TITLE}", lambda: smoke.find(app, "frame", TITLE), zovt, errors)
        listed = smoke.wait_for(10, "channel list", lambda: smoke.channels(window), zovt, errors)
        texts = [accessible.name for accessible in smoke.descendants(window)
                 if accessible.getRoleName() in ("push button", "page tab", "status bar", "list") and accessible.name]
        print("window:", window.name, "|", " ".join(texts), flush=True)
        for text in (UPDATE, LIST, "ZOVT 电视节目列表", "关于我们"):
            if text not in texts:
                fail(f"the window does not show {text}: {texts}")
        if listed != ["oldchannel"]:
            fail(f"the list shows {listed}, not the old channel")
        shot = os.environ.get("ZOVT_WAYLAND_SCREENSHOT")
        if shot and shutil.which("import"):
            subprocess.run(["import", "-window", "root", shot], env=display, check=False)

        inside = find_inside(display, log, zovt, errors)
        pointer = Pointer(display, inside)

        press(smoke, window)
        smoke.wait_for(30, "the transfer", lambda: broadcaster.holding.is_set(), zovt, errors)
        fetch = phase(2.0)
        broadcaster.release.set()
        extractor = smoke.wait_for(30, "the extractor", lambda: children(zovt.pid), zovt, errors)[0]
        os.kill(extractor, signal.SIGSTOP)
        extracting = phase(2.0)
        os.kill(extractor, signal.SIGCONT)
        new = smoke.wait_for(60, "the new channel list",
                             lambda: (lambda now: now if now and "oldchannel" not in now and "big" in now else None)(
                                 smoke.channels(window)), zovt, errors)
        kept = sorted(os.listdir(folder / "zovt"))
        print(f"updated: {len(new)} channels", flush=True)

        # A second update, closed while its transfer waits: the first update's schedules stay.
        broadcaster.holding.clear()
        broadcaster.release.clear()
        press(smoke, window)
        smoke.wait_for(30, "the second transfer", lambda: broadcaster.holding.is_set(), zovt, errors)
        time.sleep(0.5)
        pointer.end()
        pointer = None
        asked = time.monotonic()
        zovt.send_signal(signal.SIGTERM)
        try:
            code = zovt.wait(10)
        except subprocess.TimeoutExpired:
            fail("the program did not end within 10 s of the close request")
        closed = time.monotonic() - asked
    finally:
        if pointer:
            pointer.end()
        if zovt.poll() is None:
            zovt.kill()
            zovt.wait()
        broadcaster.close()
        weston.terminate()
        try:
            weston.wait(10)
        except subprocess.TimeoutExpired:
            weston.kill()
        xvfb.terminate()
        xvfb.wait()

    failed = False
    for name, (start, end) in (("transfer", fetch), ("extractor run", extracting)):
        during = [(sent, answered) for sent, answered in pings(log) if start <= sent <= end]
        gaps = [answered - sent for sent, answered in during if answered is not None]
        unanswered = len(during) - len(gaps)
        print(f"pings during the {name}: {len(during)}, answered {len(gaps)}, longest answer "
              f"{max(gaps, default=0):.1f} ms", flush=True)
        if len(during) < 3 or unanswered or max(gaps, default=0) > LONGEST_ANSWER_MS:
            print(f"FAIL: the pings during the {name} were not all answered within {LONGEST_ANSWER_MS} ms",
                  flush=True)
            failed = True
    print(f"close request during a transfer: ended in {closed * 1000:.0f} ms with exit code {code}", flush=True)
    if code != 0 or closed > CLOSE_WITHIN_S:
        print(f"FAIL: the close request should end the program within {CLOSE_WITHIN_S} s with 0", flush=True)
        failed = True
    after = sorted(os.listdir(folder / "zovt"))
    if after != kept:
        print(f"FAIL: the schedules after the close are {after}, not the {len(kept)} kept", flush=True)
        failed = True
    box = smoke.error_box(errors)
    if box:
        print(f"FAIL: an error box appeared: {box}", flush=True)
        failed = True
    sys.exit(1 if failed else 0)


def press(smoke, window):
    button = smoke.find(window, "push button", UPDATE)
    action = button.queryAction()
    action.doAction(next(i for i in range(action.nActions) if action.getName(i).lower() in ("press", "click")))


def phase(seconds):
    start = wayland_clock_ms()
    time.sleep(seconds)
    return start, wayland_clock_ms()


def find_inside(display, log, zovt, errors):
    """A point of the window: where entering from the panel makes weston ping the program."""
    for x, y in [(512, 384), (400, 300), (600, 450), (300, 200), (700, 550), (512, 200), (512, 600)]:
        before = len(pings(log))
        for point in ((512, 10), (x, y)):
            subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], env=display, check=False)
            time.sleep(0.1)
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            if len(pings(log)) > before:
                return x, y
            time.sleep(0.05)
    if zovt.poll() is not None:
        fail("the program ended")
    fail("weston sent no ping when the pointer entered the window")


if __name__ == "__main__":
    main()
