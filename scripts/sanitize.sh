#!/usr/bin/env bash
# Builds the project and its tests with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ and runs every test there. Any sanitizer report fails the run, also one from a
# process a test starts (such as the extractor), so reports go to files and are printed at the end.
# Usage: scripts/sanitize.sh [ctest arguments...]   (CXX=clang++ builds with clang instead of g++)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-asan
reports=$build/sanitizer-reports

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZOVT_SANITIZE=address,undefined >/dev/null

rm -rf "$reports"
mkdir -p "$reports"
# Qt is built without frame pointers: only the slow unwinder gets through its frames to ours.
common="halt_on_error=1:print_stacktrace=1:log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="$common:detect_leaks=1:exitcode=23:fast_unwind_on_malloc=0:malloc_context_size=40:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="$common"
export QT_QPA_PLATFORM=offscreen

status=0
cmake --build "$build" || status=$?
if [ $status -eq 0 ]; then
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?
fi

shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
    for report in "${found[@]}"; do
        echo "==== ${report#"$reports"/}"
        cat "$report"
    done
    echo "sanitize.sh: ${#found[@]} sanitizer report(s), in $reports" >&2
    status=1
fi
exit $status
