#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# A crash, leak or hang (per-input timeout) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build_dir=build-fuzz
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
      -DDEBUGTOOL_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
targets=$(cmake --build "$build_dir" --target help | sed -n 's/^\.\.\. \(fuzz_[a-z_]*\).*/\1/p' | grep -v '_autogen')
for t in $targets; do
    cmake --build "$build_dir" -j"$(nproc)" --target "$t"
    bin=$(find "$build_dir" -type f -name "$t" -perm -u+x | head -n 1)
    corpus=$(mktemp -d)
    echo "fuzzing $t for $seconds s"
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "$corpus"
    rm -rf "$corpus"
done
