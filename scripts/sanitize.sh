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
# Sanitizer options that write reports below the folder $1. The runtimes of GCC 12 and LLVM 14 take
# some of glibc's dynamic TLS blocks for an old layout and crash the leak check on them: they are
# left to the plain TLS scan (intercept_tls_get_addr=0).
ubsan_options() { echo "halt_on_error=1:print_stacktrace=1:log_path=$1/report:log_exe_name=1"; }
asan_options() {
    echo "$(ubsan_options "$1"):detect_leaks=1:intercept_tls_get_addr=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1"
}
export ASAN_OPTIONS UBSAN_OPTIONS
ASAN_OPTIONS=$(asan_options "$reports")
UBSAN_OPTIONS=$(ubsan_options "$reports")
export QT_QPA_PLATFORM=offscreen

status=0
cmake --build "$build" || status=$?
if [ $status -eq 0 ]; then
    ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" "$@" || status=$?
fi

shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ] && [ -s "$build/Testing/Temporary/LastTestsFailed.log" ]; then
    # Qt is built without frame pointers, so the fast unwinder stops at its frames; the slow one,
    # far too slow for the whole suite, gets through to ours. Failed tests run again with it.
    mkdir "$reports/again"
    ASAN_OPTIONS="$(asan_options "$reports/again"):fast_unwind_on_malloc=0:malloc_context_size=40" \
        UBSAN_OPTIONS=$(ubsan_options "$reports/again") \
        ctest --test-dir "$build" --rerun-failed -j "$(nproc)" >/dev/null || true
    again=("$reports"/again/report.*)
    [ ${#again[@]} -eq 0 ] || found=("${again[@]}")
fi
if [ ${#found[@]} -gt 0 ]; then
    for report in "${found[@]}"; do
        echo "==== ${report#"$reports"/}"
        cat "$report"
    done
    echo "sanitize.sh: sanitizer reports in $reports" >&2
    status=1
fi
exit $status
