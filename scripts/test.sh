#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# CI also runs the suite under the sanitizers and every fuzz target briefly over its corpus.
[ -z "${CI:-}" ] || scripts/sanitize.sh
[ -z "${CI:-}" ] || scripts/fuzz.sh 20
scripts/package-check.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
