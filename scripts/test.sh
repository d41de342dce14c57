#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless, then says
# which tests were skipped and why. --sanitize builds into build-asan with
# AddressSanitizer + UBSan. TEST_SKIPS_FAIL=1 fails the run on any skip.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
if [ "${1:-}" = "--sanitize" ]; then
    export BUILD_DIR=build-asan BUILD_TYPE=Debug
    scripts/build.sh -DDEBUGTOOL_SANITIZE=ON
else
    export BUILD_DIR=build
    scripts/build.sh
fi
cd "$BUILD_DIR"
# A skip is only in a program's output, which ctest keeps whole for the
# JUnit file only when told to: passed output is cut at 1 KiB by default.
passed_output_bytes=$((64 * 1024 * 1024))
junit=$PWD/Testing/junit.xml
rm -f "$junit"
status=0
ctest --output-on-failure -j"$(nproc)" --test-output-size-passed "$passed_output_bytes" --output-junit "$junit" || status=$?
skip_args=()
[ "${TEST_SKIPS_FAIL:-0}" = 1 ] && skip_args+=(--fail)
if [ -f "$junit" ]; then
    ../scripts/skipped-tests.py "${skip_args[@]}" "$junit" || [ "$status" -ne 0 ] || status=1
elif [ "$status" -eq 0 ]; then
    status=1
fi
exit "$status"
