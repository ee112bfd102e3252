#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Ends with a non-zero code and one line
# saying which step failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/steps.sh

step "Installing what is missing"
scripts/install-deps.sh
step "Building"
scripts/build.sh
# CI also runs the suite under the sanitizers and every fuzz target briefly over its corpus.
if [ -n "${CI:-}" ]; then
    step "Testing under the sanitizers"
    scripts/sanitize.sh || fail "a test failed or a sanitizer reported under scripts/sanitize.sh"
    step "Fuzzing"
    scripts/fuzz.sh 20 || fail "a fuzz target failed"
fi
step "Checking the package"
scripts/package-check.sh || fail "the package check failed"
step "Testing"
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)" || fail "tests failed (listed above)"
