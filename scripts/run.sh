#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its run folder against the sample
# broadcaster. Without a display it runs on a virtual one, updates once, and saves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
scripts/build.sh

port=${ZOVT_SAMPLE_PORT:-18936}
run=build/run
mkdir -p "$run"
cp build/src/ZOVT "$run/ZOVT"

python3 tools/sample-broadcaster/serve.py --port "$port" > build/sample-broadcaster.log 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q listening build/sample-broadcaster.log 2>/dev/null && break
    sleep 0.1
done

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    (cd "$run" && ./ZOVT)
else
    xvfb-run -a -s "-screen 0 1024x768x24" tools/screenshot.sh "$run" "$PWD/build/screenshot.png"
    echo "Screenshot: $PWD/build/screenshot.png"
fi
