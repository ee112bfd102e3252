#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its run folder against the sample
# broadcaster. Without a display it runs on a virtual one, updates once, and saves a screenshot.
# Ends with a non-zero code and one line saying why when any of that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh

step "Installing what is missing"
scripts/install-deps.sh run
step "Building"
scripts/build.sh

port=${ZOVT_SAMPLE_PORT:-18936}
run=build/run
mkdir -p "$run"
cp build/src/ZOVT "$run/ZOVT"

step "Starting the sample broadcaster on 127.0.0.1:$port"
log=build/sample-broadcaster.log
python3 tools/sample-broadcaster/serve.py --port "$port" >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q listening "$log" && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
done
grep -q listening "$log" ||
    fail "the sample broadcaster did not start on 127.0.0.1:$port: $(tail -n 1 "$log") (ZOVT_SAMPLE_PORT picks another port)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    step "Running the program"
    status=0
    (cd "$run" && ./ZOVT) || status=$?
    [ $status -eq 0 ] || fail "the program ended with exit code $status"
else
    step "Updating once on a virtual display"
    shot=$PWD/build/screenshot.png
    rm -f "$shot"
    status=0
    timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" tools/screenshot.sh "$run" "$shot" "$PWD/build/program.log" ||
        status=$?
    # The screenshot tool says what went wrong itself; a time-out or a lost display does not.
    [ $status -eq 0 ] || fail "the screenshot run failed (exit code $status)"
    echo "Screenshot: $shot"
fi
