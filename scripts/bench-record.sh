#!/usr/bin/env bash
# Stream recording into the real window, offscreen: one hour of 6 ch x 16 bit
# x 48 kHz (2,073,600,000 bytes in 5,760-byte packets, at most 8 of them
# unacknowledged) from fakedevice-serve as fast as it goes. Needs root (the
# fake device binds port 80); run it in a network namespace of its own when
# other programs use the loopback addresses.
# Goals: the WAV equals the generator, written within 20 s (>= 100 MB/s),
# peak RSS under 64 MiB, no 10 ms GUI-thread timer late by more than 50 ms.
#   BUILD_DIR (default build-bench), BENCH_ADDRESS (default 127.0.0.92),
#   BENCH_SECONDS (seconds of audio, default 3600)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
address=${BENCH_ADDRESS:-127.0.0.92}
audio_seconds=${BENCH_SECONDS:-3600}
channels=6 rate=48000 bits=16 packet=5760 window=8
bytes=$((audio_seconds * rate * channels * bits / 8))

. scripts/bench-common.sh
build_bench bench_record
start_serve --record-bytes "$bytes" --record-packet "$packet" --record-window "$window" \
    --record-report "16000,16,2,$rate,$bits,8"

mkdir -p "$work/tool"
# The tool's debug lines (one per partly received packet) would measure the
# terminal; they are switched off.
line=$(QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' \
       "$bench" "$address" "$work/tool" "$bytes" "$channels" "$rate")
echo "$line"
echo "machine: $(uptime)"

field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$line"; }
awk -v s="$(field seconds)" -v n="$bytes" -v k="$(field vmhwm_kib)" -v l="$(field max_late_ms)" \
    -v w="$(field wav)" -v a="$audio_seconds" 'BEGIN {
    printf "%d s of audio (%d bytes): %.1f s, %.0f MB/s (goal <= %.1f s), peak RSS %.1f MiB (goal < 64), " \
           "worst 10 ms tick %d ms late (goal <= 50), WAV %s\n", a, n, s, n / 1e6 / s, 20 * a / 3600, k / 1024, l, w
    ok = (s <= 20 * a / 3600) && (k / 1024 < 64) && (l <= 50) && (w == "ok")
    print ok ? "goals met" : "goals NOT met"
    exit ok ? 0 : 1
}'
