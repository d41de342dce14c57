#!/usr/bin/env bash
# The real window, offscreen, under a flood on the MCU simulation port: first
# valid 27-byte frames, then frames with a wrong checksum, each for
# BENCH_SECONDS (default 10) at loopback speed. Needs root (the fake device
# binds port 80); run it in a network namespace of its own when other
# programs use the loopback addresses.
# Goals: no 10 ms GUI-thread timer late by more than 50 ms, RSS after the
# flood within 64 MiB of RSS before it.
#   BUILD_DIR (default build-bench), BENCH_SECONDS (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
seconds=${BENCH_SECONDS:-10}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j4 --target bench_mcuflood >/dev/null
bench=$(find "$build_dir" -type f -name bench_mcuflood -perm -u+x | head -n1)

ok=1
for mode in valid badsum; do
    # The tool writes a debug line per frame; they go where a user's would
    # when nobody watches the terminal.
    line=$(QT_QPA_PLATFORM=offscreen "$bench" "$mode" "$seconds" 2>/dev/null)
    echo "$line"
    field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$line"; }
    awk -v m="$mode" -v l="$(field max_late_ms)" -v b="$(field rss_before_kib)" -v a="$(field rss_after_kib)" \
        -v k="$(field vmhwm_kib)" 'BEGIN {
        printf "%s: worst 10 ms tick %d ms late (goal <= 50), RSS %.1f -> %.1f MiB (peak %.1f)\n", \
               m, l, b / 1024, a / 1024, k / 1024
        exit (l <= 50 && (a - b) / 1024 < 64) ? 0 : 1
    }' || ok=0
done
echo "machine: $(uptime)"
[ "$ok" = 1 ] && echo "goals met" || { echo "goals NOT met"; exit 1; }
