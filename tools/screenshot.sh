#!/usr/bin/env bash
# On a (virtual) display: starts the program in its run folder, presses the update button, waits
# for the update to finish, picks the first channel and saves a screenshot. Fails with one line when
# the window does not appear, an error box does, or the update does not finish in time; the
# screenshot is then of the moment it gave up.
# Usage: tools/screenshot.sh RUN_FOLDER SHOT.png [PROGRAM_LOG] [--window]
#   --window: the window alone instead of the whole screen.
set -euo pipefail
run=$1
shot=$2
program_log=${3:-$(mktemp)}
only_window=${4:-}

fail() {
    [ -z "${window:-}" ] || import -window root "$shot" 2>/dev/null || true
    echo "screenshot.sh: $1" >&2
    exit 1
}

cd "$run"
# A download left by an earlier run would look like this one.
rm -f zovt.zip
# Error boxes also go to the program's standard error.
./ZOVT 2>"$program_log" &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

error_box() { grep -m 1 '^ZOVT' "$program_log" || true; }
# wait_for SECONDS WHAT CONDITION...: polls until the condition holds; fails on an error box or a
# program that has ended.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        [ -z "$(error_box)" ] || fail "an error box appeared while waiting for $what: $(error_box)"
        kill -0 $program 2>/dev/null || { wait $program && status=0 || status=$?
            fail "the program ended (exit code $status) while waiting for $what"; }
        sleep 0.1
    done
    fail "no $what within $seconds s"
}

window=
find_window() { window=$(xdotool search --onlyvisible --pid $program --name 'ZOVT' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for 30 "window" find_window
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"

click() { # x y within the window's client area
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

click $((172 + 51)) $((472 + 12))   # 更新电视节目列表
# The archive arrives as zovt.zip, which the unpack stage removes once it is done.
wait_for 60 "download" test -e zovt.zip
wait_for 60 "end of the update" test ! -e zovt.zip
sleep 1
[ -z "$(error_box)" ] || fail "the update failed: $(error_box)"
click 40 110                        # the first channel
sleep 1
if [ "$only_window" = --window ]; then
    import -window "$window" "$shot"
    # No time chunks: the same picture is the same file.
    convert "$shot" -strip -define 'png:exclude-chunks=date,time,tIME' "$shot"
else
    import -window root "$shot"
fi
