#!/usr/bin/env bash
# Times the main window's stages against their peers on a virtual display; see README.md.
# Usage: bench/window/run.sh <build-dir> [rounds] [stages: startup,after-kill,body,update]
#   (configured with -DZOVT_BUILD_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:?usage: run.sh <build-dir> [rounds] [stages]}")
here=$(dirname "$(realpath "$0")")
for program in src/ZOVT bench/window/zovt_window_bench bench/window/zovt_window_file_server \
    bench/window/zovt_first_paint bench/window/zovt_anchor_label_window bench/window/zovt_anchor_empty_window \
    bench/http/zovt-http-fetch; do
    [ -x "$build/$program" ] || { echo "no $build/$program: configure with -DZOVT_BUILD_BENCH=ON and build" >&2; exit 1; }
done
for tool in python3 xvfb-run curl unzip; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh bench)" >&2; exit 1; }
done
# Paint figures need a real X server, not the offscreen platform.
exec xvfb-run -a -s "-noreset -screen 0 1280x1024x24" python3 "$here/run.py" "$build" "${2:-11}" "${3:-startup,after-kill,body,update}"
