#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
# --sanitize builds into build-asan with AddressSanitizer + UBSan.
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
ctest --output-on-failure -j"$(nproc)"
