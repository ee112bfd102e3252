#!/usr/bin/env bash
# On a (virtual) display: starts the program in its run folder, presses the update button, waits
# for the update to finish, picks the first channel and saves a screenshot.
set -euo pipefail
run=$1
shot=$2

cd "$run"
./ZOVT &
program=$!
trap 'kill $program 2>/dev/null || true' EXIT

window=$(xdotool search --sync --onlyvisible --name 'ZOVT' | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"

click() { # x y within the window's client area
    xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}

click $((172 + 51)) $((472 + 12))   # 更新电视节目列表
# The update is done once the extractor it writes has come and gone again.
for _ in $(seq 300); do [ -e winrar.exe ] && break; sleep 0.1; done
for _ in $(seq 300); do [ -e winrar.exe ] || break; sleep 0.1; done
sleep 1
click 40 110                        # the first channel
sleep 1
import -window root "$shot"
