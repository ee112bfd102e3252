#!/usr/bin/python3
"""Drives the program as a user's desktop sees it, from outside, through the accessibility bus
(AT-SPI, on X11 and Wayland alike): the window shows with its Chinese texts and lists the channels
of the schedule folder, the update button fetches and unpacks the broadcaster's archive and the list
shows the new channels, and SIGTERM ends the program with the schedules kept.

Needs a session bus with the accessibility bus reachable (dbus-run-session), a display, and the
broadcaster the program was built to fetch from. Prints one line per step, with the seconds since
the start, and ends with exit code 1 and the reason when a step fails.
"""

import argparse
import os
import signal
import subprocess
import sys
import time

import pyatspi

TITLE = "ZOVT电视节目预告系统"
LIST = "电视节目目录"
UPDATE = "更新电视节目列表"

started = time.monotonic()


def say(*words):
    print(f"{time.monotonic() - started:8.3f}", *words, flush=True)


def fail(reason):
    say("FAIL", reason)
    sys.exit(1)


def descendants(accessible, depth=0):
    # The list's hundreds of items are read by the list itself, not walked here.
    if depth > 12 or accessible is None:
        return
    yield accessible
    if accessible.getRoleName() == "list":
        return
    for index in range(accessible.childCount):
        yield from descendants(accessible.getChildAtIndex(index), depth + 1)


def find(root, role, name):
    for accessible in descendants(root):
        try:
            if accessible.getRoleName() == role and accessible.name == name:
                return accessible
        except Exception:  # an object that went away while walking
            continue
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def wait_for(seconds, what, probe, program, errors):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:
            found = None
        if found:
            return found
        if program.poll() is not None:
            fail(f"the program ended (exit code {program.returncode}) while waiting for {what}")
        box = error_box(errors)
        if box:
            fail(f"an error box appeared while waiting for {what}: {box}")
        time.sleep(0.1)
    fail(f"no {what} within {seconds} s")


def error_box(errors):
    # The program writes every error box to its standard error as well.
    with open(errors, encoding="utf-8", errors="replace") as log:
        return next((line.strip() for line in log if line.startswith("ZOVT")), None)


def channels(window):
    listing = find(window, "list", LIST)
    if listing is None:
        return None
    return [listing.getChildAtIndex(index).name for index in range(listing.childCount)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", default="zovt")
    parser.add_argument("--schedules", required=True, help="the folder the program lists")
    parser.add_argument("--old", action="append", default=[], help="a channel listed before the update")
    parser.add_argument("--new", action="append", default=[], help="a channel listed after it")
    parser.add_argument("--errors", required=True, help="where the program's standard error goes")
    parser.add_argument("--close-within", type=float, default=5.0, help="seconds SIGTERM may take")
    args = parser.parse_args()

    with open(args.errors, "w") as errors:
        # As when a screen reader runs: Qt then serves the accessibility bus from the start.
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([args.program], stderr=errors, stdin=subprocess.DEVNULL, env=environment)
    try:
        app = wait_for(30, "window on the accessibility bus", lambda: application(program.pid), program, args.errors)
        window = wait_for(30, f"window titled {TITLE}", lambda: find(app, "frame", TITLE), program, args.errors)
        say("window", window.name)
        before = wait_for(10, "channel list", lambda: channels(window), program, args.errors)
        say("listed", len(before), " ".join(before))
        missing = [name for name in args.old if name not in before]
        if missing:
            fail(f"the list does not show {missing}: {before}")

        button = wait_for(10, "update button", lambda: find(window, "push button", UPDATE), program, args.errors)
        action = button.queryAction()
        press = next(index for index in range(action.nActions) if action.getName(index) in ("Press", "press", "click"))
        action.doAction(press)
        say("pressed", UPDATE)

        def updated():
            now = channels(window)
            return now if now and all(name in now for name in args.new) and \
                not any(name in now for name in args.old) else None
        after = wait_for(120, "new channel list", updated, program, args.errors)
        say("updated", len(after), " ".join(after))

        program.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        try:
            code = program.wait(args.close_within)
        except subprocess.TimeoutExpired:
            fail(f"the program did not end within {args.close_within} s of SIGTERM")
        say("ended", f"exit code {code}", f"{time.monotonic() - sent:.3f} s after SIGTERM")
        if code != 0:
            fail(f"the program ended with exit code {code}")
        kept = sorted(os.listdir(args.schedules))
        if not kept:
            fail(f"no schedules left in {args.schedules}")
        say("kept", len(kept), "schedule files")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


if __name__ == "__main__":
    main()
