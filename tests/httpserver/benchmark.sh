#!/usr/bin/env bash
# Compares the embedded file server with nginx and python3 -m http.server on
# loopback: requests/s and the server's CPU time per request for a 4 KiB file
# with keep-alive at 1, 16 and 64 connections, MiB/s for one 256 MiB file, and
# the server's CPU while one client reads a large file at 32 KiB/s. Every
# figure is also given as a ratio to nginx.
# The machine may be shared, so the request and large-file figures are the
# median of BENCH_ROUNDS rounds (default 5) in which the servers take turns;
# the load average is printed before and after.
# Usage: tests/httpserver/benchmark.sh [build-dir]   (run as root)
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build}
seconds=${BENCH_SECONDS:-5}
slow_seconds=${BENCH_SLOW_SECONDS:-10}
rounds=${BENCH_ROUNDS:-5}

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake --build "$build_dir" --target serve_folder -j4 >/dev/null
serve_folder=$(find "$build_dir" -type f -name serve_folder -perm -u+x | head -n 1)

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
head -c 4096 /dev/urandom > "$work/www/small.bin"
head -c $((256 * 1024 * 1024)) /dev/zero > "$work/www/large.bin"
chmod -R a+rX "$work" # nginx workers run as an unprivileged user

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$1/small.bin" && return 0; sleep 0.1; done; return 1; }

port_own=$(free_port)
cat > "$work/setting.ini" <<INI
[docroot]
path=www
host=127.0.0.1
INI
QT_LOGGING_RULES="kelvrast.httpserver.debug=false" "$serve_folder" "$work/setting.ini" "$port_own" >/dev/null &
pids+=($!); pid_own=$!

port_nginx=$(free_port)
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server { listen 127.0.0.1:$port_nginx; root $work/www; }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!); pid_nginx=$!

port_python=$(free_port)
python3 -m http.server "$port_python" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
pids+=($!); pid_python=$!

wait_port "$port_own"; wait_port "$port_nginx"; wait_port "$port_python"

# CPU ticks of a process and its children (nginx workers).
ticks() {
    local total=0 p
    for p in $1 $(pgrep -P "$1" || true); do
        total=$(( total + $(awk '{print $14 + $15}' "/proc/$p/stat") ))
    done
    echo "$total"
}
hz=$(getconf CLK_TCK)
# port pid connections -> "requests/s microseconds-of-server-CPU-per-request"
rps() {
    local threads=$(( $3 < 4 ? $3 : 4 )) before after out
    before=$(ticks "$2")
    out=$(wrk -t"$threads" -c"$3" -d"${seconds}s" "http://127.0.0.1:$1/small.bin")
    after=$(ticks "$2")
    awk -v d=$(( after - before )) -v hz="$hz" '
        /requests in/ { n = $1 } /Requests\/sec/ { r = $2 }
        END { printf "%s %.2f", r, (n > 0) ? 1e6 * d / hz / n : 0 }' <<<"$out"
}
mibps() { curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$1/large.bin" | awk '{printf "%.1f", $1/1048576}'; }
slow_cpu() { # port pid -> percent of one core
    local before after
    before=$(ticks "$2")
    curl -s -o /dev/null --limit-rate 32k -m "$slow_seconds" "http://127.0.0.1:$1/large.bin" || true
    after=$(ticks "$2")
    awk -v d=$(( after - before )) -v hz="$hz" -v s="$slow_seconds" 'BEGIN {printf "%.2f", 100 * d / hz / s}'
}
median() { tr -s ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(uptime)"
declare -A result samples
servers=(own nginx python)
for round in $(seq "$rounds"); do
    # Alternate who goes first, so that a change of load does not favour one server.
    order=("${servers[@]}")
    [ $((round % 2)) -eq 0 ] && order=(nginx own python)
    for c in 1 16 64; do
        for server in "${order[@]}"; do
            # python serves about a thousand requests/s: one round is enough.
            [ "$server" = python ] && [ "$round" -gt 1 ] && continue
            port_var=port_$server; pid_var=pid_$server
            read -r r u <<<"$(rps "${!port_var}" "${!pid_var}" "$c")"
            samples[$server,rps$c]+="$r "; samples[$server,us$c]+="$u "
        done
    done
    # One download of the large file swings by a factor of two from the
    # next, so it is sampled every round as well.
    for server in "${order[@]}"; do
        [ "$server" = python ] && [ "$round" -gt 1 ] && continue
        port_var=port_$server
        samples[$server,mib]+="$(mibps "${!port_var}") "
    done
    line="round $round:"
    for c in 1 16 64; do
        line+=" c=$c own $(awk '{print $NF}' <<<"${samples[own,rps$c]}")/$(awk '{print $NF}' <<<"${samples[own,us$c]}")us"
        line+=" nginx $(awk '{print $NF}' <<<"${samples[nginx,rps$c]}")/$(awk '{print $NF}' <<<"${samples[nginx,us$c]}")us"
    done
    line+=" large own $(awk '{print $NF}' <<<"${samples[own,mib]}") nginx $(awk '{print $NF}' <<<"${samples[nginx,mib]}") MiB/s"
    echo "$line"
done
for server in "${servers[@]}"; do
    for key in rps1 rps16 rps64 us1 us16 us64 mib; do
        result[$server,$key]=$(median <<<"${samples[$server,$key]}")
    done
    port_var=port_$server; pid_var=pid_$server
    result[$server,cpu]=$(slow_cpu "${!port_var}" "${!pid_var}")
done
echo "load after:  $(uptime)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf '%-30s %12s %12s %12s %10s %10s\n' "figure" "this server" "nginx" "python" "own/nginx" "own/python"
for key in rps1 rps16 rps64 us1 us16 us64 mib cpu; do
    case $key in
        rps1) label="req/s 4 KiB, 1 conn" ;;
        rps16) label="req/s 4 KiB, 16 conns" ;;
        rps64) label="req/s 4 KiB, 64 conns" ;;
        us1) label="CPU us/request, 1 conn" ;;
        us16) label="CPU us/request, 16 conns" ;;
        us64) label="CPU us/request, 64 conns" ;;
        mib) label="MiB/s, one 256 MiB file" ;;
        cpu) label="CPU % at 32 KiB/s read" ;;
    esac
    printf '%-30s %12s %12s %12s %10s %10s\n' "$label" "${result[own,$key]}" "${result[nginx,$key]}" \
        "${result[python,$key]}" "$(ratio "${result[own,$key]}" "${result[nginx,$key]}")" \
        "$(ratio "${result[own,$key]}" "${result[python,$key]}")"
done
awk -v r1="$(ratio "${result[own,rps1]}" "${result[nginx,rps1]}")" \
    -v r16="$(ratio "${result[own,rps16]}" "${result[nginx,rps16]}")" \
    -v r64="$(ratio "${result[own,rps64]}" "${result[nginx,rps64]}")" \
    -v u1="$(ratio "${result[own,us1]}" "${result[nginx,us1]}")" \
    -v u16="$(ratio "${result[own,us16]}" "${result[nginx,us16]}")" \
    -v u64="$(ratio "${result[own,us64]}" "${result[nginx,us64]}")" 'BEGIN {
    ok = r1 >= 0.95 && r16 >= 0.9 && r64 >= 0.8 && u1 <= 1.4 && u16 <= 1.4 && u64 <= 1.4
    printf "goals (req/s >= 0.95 / 0.9 / 0.8 x nginx, CPU per request <= 1.4 x nginx): %s\n", ok ? "met" : "NOT met"
}'
