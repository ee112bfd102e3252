#!/usr/bin/env bash
# Times the main window's stages against their peers on a virtual display; see README.md.
# Usage: bench/window/run.sh <build-dir> [rounds [after-kill]]   (configured with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:?usage: run.sh <build-dir> [rounds]}")
here=$(dirname "$(realpath "$0")")
for program in "$build/bench/window/zovt_window_bench" "$build/bench/window/zovt_window_file_server"; do
    [ -x "$program" ] || { echo "no $program: configure with -DZOVT_BUILD_BENCH=ON and build" >&2; exit 1; }
done
for tool in python3 xvfb-run curl unzip; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
done
# Paint figures need a real X server, not the offscreen platform.
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$here/run.py" "$build" "${2:-9}" ${3:+"$3"}
