# Shared by the benchmark scripts that drive the tool's code against
# fakedevice-serve; sourced, not run. Expects build_dir and address.

# build_bench <target>: a Release build of the target and the fake device;
# sets bench and serve to their paths.
build_bench() {
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" -j4 --target "$1" fakedevice-serve >/dev/null
    bench=$(find "$build_dir" -type f -name "$1" -perm -u+x | head -n1)
    serve=$(find "$build_dir" -type f -name fakedevice-serve -perm -u+x | head -n1)
}

# A scratch folder, and the fake device stopped, whatever way the script ends.
work=$(mktemp -d)
serve_pid=
cleanup() {
    if [ -n "$serve_pid" ]; then kill "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# start_serve <options...>: fakedevice-serve on $address, once it answers.
start_serve() {
    "$serve" --address "$address" "$@" >"$work/serve.log" 2>&1 &
    serve_pid=$!
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://$address/httpapi.asp?command=getStatusEx" && break
        sleep 0.1
    done
}
