#!/usr/bin/env bash
# Configures and builds into build/. The program fetches from the sample broadcaster on loopback.
# In CI (CI set) the benchmarks are built too, so that none of them rots unnoticed.
set -euo pipefail
cd "$(dirname "$0")/.."

port=${ZOVT_SAMPLE_PORT:-18936}
werror=OFF
bench=OFF
[ -n "${CI:-}" ] && werror=ON && bench=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOVT_WERROR="$werror" -DZOVT_BUILD_BENCH="$bench" \
    -DZOVT_DOWNLOAD_URL="http://127.0.0.1:$port/download/showtime.zip" \
    -DZOVT_CHECK_URL="http://127.0.0.1:$port/?qq=zovt_InternetCheckConnection" >/dev/null
cmake --build build
