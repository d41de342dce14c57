#!/usr/bin/env bash
# Throughput and peak memory of the device command client next to curl, both
# against the same fake device in the same run: a 1 GiB download to a file and
# a 256 MiB multipart upload. Needs root (the fake device binds ports 80/443).
# Goals: peak RSS under 64 MiB for the download, at least half of curl's rate.
#   BUILD_DIR (default build-bench), BENCH_ADDRESS (default 127.0.0.90),
#   BENCH_DOWNLOAD_MIB (default 1024), BENCH_UPLOAD_MIB (default 256), BENCH_ROUNDS (3)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build-bench}
address=${BENCH_ADDRESS:-127.0.0.90}
download_mib=${BENCH_DOWNLOAD_MIB:-1024}
upload_mib=${BENCH_UPLOAD_MIB:-256}
rounds=${BENCH_ROUNDS:-3}   # the best round counts: the machine may be shared

. scripts/bench-common.sh
build_bench bench_httpcmd

mkdir -p "$work/data"
head -c $((download_mib * 1024 * 1024)) /dev/urandom >"$work/data/big.bin"
head -c $((upload_mib * 1024 * 1024)) /dev/urandom >"$work/image.bin"

start_serve --data-dir "$work/data"

download_url="http://$address/data/big.bin"
upload_url="http://$address/cgi-bin/upload.cgi"
bytes_down=$((download_mib * 1024 * 1024))
bytes_up=$((upload_mib * 1024 * 1024))

# field NAME LINE: the value of NAME=... in a bench_httpcmd result line
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }

best_curl_down=0 best_tool_down=0 best_curl_up=0 best_tool_up=0 peak_down=0 peak_up=0
# Each timed transfer starts with no dirty pages of the one before: otherwise
# the second writer pays for the first one's writeback.
settle() { rm -f "$work/curl.bin" "$work/tool.bin"; sync; }

for round in $(seq "$rounds"); do
    settle
    rate=$(curl -s -o "$work/curl.bin" -w '%{speed_download}' "$download_url")
    best_curl_down=$(awk -v a="$best_curl_down" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
    rm -f "$work/curl.bin"; sync

    line=$("$bench" download "$download_url" "$work/tool.bin")
    cmp -s "$work/data/big.bin" "$work/tool.bin" || { echo "download $round: file differs" >&2; exit 1; }
    rate=$(awk -v n="$bytes_down" -v s="$(field seconds "$line")" 'BEGIN { print n / s }')
    best_tool_down=$(awk -v a="$best_tool_down" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
    peak_down=$(awk -v a="$peak_down" -v b="$(field vmhwm_kib "$line")" 'BEGIN { print (b > a) ? b : a }')
    settle

    rate=$(curl -s -o /dev/null -w '%{speed_upload}' -F "sendfile=@$work/image.bin" "$upload_url")
    best_curl_up=$(awk -v a="$best_curl_up" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')

    line=$("$bench" upload "$upload_url" "$work/image.bin")
    [ "$(field result "$line")" = 0 ] || { echo "upload $round failed: $line" >&2; exit 1; }
    rate=$(awk -v n="$bytes_up" -v s="$(field seconds "$line")" 'BEGIN { print n / s }')
    best_tool_up=$(awk -v a="$best_tool_up" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
    peak_up=$(awk -v a="$peak_up" -v b="$(field vmhwm_kib "$line")" 'BEGIN { print (b > a) ? b : a }')
done

awk -v cd="$best_curl_down" -v td="$best_tool_down" -v cu="$best_curl_up" -v tu="$best_tool_up" \
    -v pd="$peak_down" -v pu="$peak_up" -v dm="$download_mib" -v um="$upload_mib" 'BEGIN {
    mib = 1024 * 1024
    printf "download %d MiB: tool %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 0.50), tool peak RSS %.1f MiB (goal < 64)\n", dm, td / mib, cd / mib, td / cd, pd / 1024
    printf "upload   %d MiB: tool %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 0.50), tool peak RSS %.1f MiB\n", um, tu / mib, cu / mib, tu / cu, pu / 1024
    ok = (td / cd >= 0.5) && (tu / cu >= 0.5) && (pd / 1024 < 64)
    print ok ? "goals met" : "goals NOT met"
}'
