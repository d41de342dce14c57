#!/usr/bin/env bash
# Walks the README's "Trying it without a device" against fakedevice-serve:
# runs every "$ " command of that section in order, in one shell, checks the
# lines shown under it, and waits for each line the README shows as printed
# by fakedevice-serve. What the tool itself does there (its file server, the
# MCU link, the record stream client) is played by small stand-ins.
#
#   scripts/try-fakedevice.sh [build-dir [address [file-server-port]]]
#
# Defaults are the README's own: build, 127.0.0.2, 8080. Needs root (ports
# 80 and 443); without it the walk exits 77, which ctest counts as skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
address=${2:-127.0.0.2}
port=${3:-8080}
# The README's byte counts hold for a four-digit port only.
if ! [[ $port =~ ^[1-9][0-9]{3}$ ]]; then
    echo "file-server port must have four digits, got $port" >&2
    exit 2
fi
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: fakedevice-serve needs root for ports 80 and 443"
    exit 77
fi
work=$(mktemp -d)
trap 'for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# The README section as one bash script, with the checks in between.
python3 - "$root/README.md" "$address" "$port" "$work" "$build" > "$work/walk.sh" <<'PY'
import re, shlex, sys
readme, address, port, work, build = sys.argv[1:]
text = open(readme, encoding='utf-8').read()
start = text.index('## Trying it without a device\n')
end = text.find('\n## ', start + 1)
lines = text[start:end if end >= 0 else len(text)].split('\n')

def mine(s):
    s = s.replace('127.0.0.2', address).replace(':8080', ':' + port).replace('/tmp/fake', work + '/fake')
    return re.sub(r'(^|\s)build/', lambda m: m.group(1) + build + '/', s)

out = []
paragraph = ''
i = 0
step = 0
while i < len(lines):
    if not lines[i].startswith('    '):
        if lines[i].strip():
            paragraph = lines[i].strip()
        i += 1
        continue
    block = []
    while i < len(lines) and lines[i].startswith('    '):
        block.append(lines[i][4:])
        i += 1
    if any(l.startswith('$ ') for l in block):
        n = 0
        while n < len(block):
            command = mine(block[n][2:])
            n += 1
            expected = []
            while n < len(block) and not block[n].startswith('$ '):
                expected.append(mine(block[n]))
                n += 1
            step += 1
            out.append('step %d %s' % (step, shlex.quote(command)))
            if command.endswith(' &') and 'fakedevice-serve' in command:
                out.append('%s > "$work/serve.log" 2>&1 &' % command[:-2])
                out.append('serve_started')
                continue
            out.append('{ %s\n} > "$work/out" 2>&1 || failed %s' % (command, shlex.quote(command)))
            if expected:
                out.append("cat > \"$work/expected\" <<'EXPECTED'\n%s\nEXPECTED" % '\n'.join(expected))
                out.append('same_output %s' % shlex.quote(command))
    elif paragraph.endswith('prints:'):
        out.append('step %d.printed "what fakedevice-serve prints"' % step)
        if any(l.startswith('mcu:') for l in block):
            out.append('mcu_link')
        if any(l.startswith('record stream:') for l in block):
            out.append('record_stream')
        for l in block:
            out.append('printed %s' % shlex.quote(mine(l)))
print('\n'.join(out))
PY

# Stand-ins for the tool. The file server serves the README's folder.
mkdir -p "$work/fakeshare"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/fakeshare" > "$work/fileserver.log" 2>&1 &

step() { current="step $1: $2"; }
failed() {
    echo "FAIL $current: the command failed" >&2
    cat "$work/out" >&2
    exit 1
}
same_output() {
    # curl shows a body without its own line end as the README does: on a line.
    [ -z "$(tail -c 1 "$work/out")" ] || echo >> "$work/out"
    if ! diff -u "$work/expected" "$work/out" >&2; then
        echo "FAIL $current: the answer above differs from the README (- README, + now)" >&2
        exit 1
    fi
}
serve_started() {
    local i
    for i in $(seq 100); do
        curl -s -o /dev/null "http://$address/httpapi.asp?command=getStatusEx" && return 0
        sleep 0.1
    done
    echo "FAIL $current: fakedevice-serve did not answer" >&2
    cat "$work/serve.log" >&2
    exit 1
}
printed() {
    local i
    for i in $(seq 100); do
        grep -qxF -- "$1" "$work/serve.log" && return 0
        sleep 0.1
    done
    echo "FAIL $current: fakedevice-serve did not print: $1" >&2
    tail -n 20 "$work/serve.log" >&2
    exit 1
}
# The window's MCU link after a connect: the two queries, then a typed word,
# which must come back as it went.
mcu_link() {
    python3 - "$address" <<'PY'
import socket, struct, sys
def frame(p): return struct.pack('<III8x', 0x20189618, len(p), sum(p)) + p
def read(s, n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c: sys.exit('mcu port closed')
        b += c
    return b
s = socket.create_connection((sys.argv[1], 8899), timeout=10)
for word in (b'MCU+PLY+GET', b'MCU+VOL+GET', b'MCU+TST+001'):
    s.sendall(frame(word))
    magic, length, checksum = struct.unpack('<III8x', read(s, 20))
    payload = read(s, length)
    if magic != 0x20189618 or checksum != sum(payload):
        sys.exit('bad mcu frame')
    if word == b'MCU+TST+001' and payload != word:
        sys.exit('typed word came back as %r' % payload)
PY
}
# The record client: start the server, ask for the parameters, choose the
# plain stream, acknowledge each packet until the close packet.
record_stream() {
    curl -s "http://$address/httpapi.asp?command=startRecordServer:2" > /dev/null
    python3 - "$address" <<'PY'
import socket, struct, sys
def frame(t, v, p=b''):
    padded = p + bytes(-len(p) % 4)
    return struct.pack('<5I', 0x12345678, len(p), t, v,
                       sum(struct.unpack('<%dI' % (len(padded) // 4), padded)) & 0xFFFFFFFF) + p
def read(s, n):
    b = b''
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c: sys.exit('record port closed')
        b += c
    return b
s = socket.create_connection((sys.argv[1], 7513), timeout=10)
s.sendall(frame(4, 0))
while True:
    magic, length, kind, value, _ = struct.unpack('<5I', read(s, 20))
    payload = read(s, length)
    if kind == 4:
        s.sendall(frame(8, 0, struct.pack('<4I', 0, 0, 3, 0)))
    elif kind == 3:
        s.sendall(frame(2, value))
    elif kind == 7:
        break
PY
}

cd "$root"
# shellcheck disable=SC1091
set +e +o pipefail
source "$work/walk.sh"
echo "every step of the README's walk answered as shown"
