#!/bin/bash
# The time from the door's greeting to tvxterm's first lobby frame over a
# loopback telnet connection (not run in CI): a test BBS of Debian's telnetd
# under socat with tests/system/bbs/bbs.sh as its login, a small proxy in
# front of it that notes when the greeting's last line passes towards the
# caller, and a headless tvxterm that dials the proxy, logs in, opens the
# door and snaps the lobby at its first input poll, just after the first
# frame is drawn. Prints the median of ROUNDS visits (default 7) in ms.
#
# usage: bench/greeting_to_lobby.sh [BUILD_DIR]     (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${ROUNDS:-7}
for p in "$build/bin/tvxterm" "$build/bin/tvxdoor" /usr/sbin/telnetd /usr/bin/socat; do
  [ -x "$p" ] || { echo "missing $p" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tvx_greeting_XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

mkdir -p "$work/door" "$work/nodes" "$work/caller"
cat > "$work/bbs.conf" <<CONF
DOOR_DIR=$work/door
TVXDOOR=$build/bin/tvxdoor
NODES=$work/nodes
CONF
printf '#!/bin/sh\nexec /usr/sbin/telnetd -h -E "/bin/sh %s %s"\n' \
  "$here/tests/system/bbs/bbs.sh" "$work/bbs.conf" > "$work/telnetd.sh"
chmod +x "$work/telnetd.sh"
bbs_port=$(free_port)
socat TCP-LISTEN:"$bbs_port",bind=127.0.0.1,reuseaddr,fork EXEC:"$work/telnetd.sh",nofork \
  2>"$work/socat.log" &
pids+=($!)

proxy_port=$(free_port)
python3 - "$proxy_port" "$bbs_port" "$work/greeting.times" <<'PY' &
import socket, sys, threading, time
listen_port, bbs_port, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
mark = b"TVX to start the Backgammon terminal program."
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", listen_port)); srv.listen(4)
def pump(a, b, watch):
    tail = b""
    try:
        while True:
            d = a.recv(65536)
            if not d: break
            if watch:
                seen = tail + d
                if mark in seen:
                    with open(log, "a") as f: f.write("%d\n" % time.time_ns())
                    tail = b""
                else:
                    tail = seen[-len(mark):]
            b.sendall(d)
    except OSError: pass
    for s in (a, b):
        try: s.shutdown(socket.SHUT_RDWR)
        except OSError: pass
while True:
    c, _ = srv.accept()
    u = socket.create_connection(("127.0.0.1", bbs_port))
    for s in (c, u): s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=pump, args=(u, c, True), daemon=True).start()
    threading.Thread(target=pump, args=(c, u, False), daemon=True).start()
PY
pids+=($!)
sleep 1

cp "$build"/bin/tvxterm "$build"/bin/tvxboard "$build"/bin/*.hlp "$work/caller/"
cat > "$work/visit.txt" <<'SCRIPT'
wait 500
type Bench Caller
key ENTER
wait 500
key d
snap lobby
click 560 330
wait 1000
key g
wait 300
SCRIPT

results=()
for r in $(seq 1 "$rounds"); do
  rm -f "$work/caller/lobby.png" "$work/greeting.times"
  (cd "$work/caller" && TVX_VIDEO=headless SDL_AUDIODRIVER=dummy TVX_SCRIPT="$work/visit.txt" \
     TVX_SNAPDIR="$work/caller" timeout 60 ./tvxterm telnet 127.0.0.1:"$proxy_port" \
     >/dev/null 2>&1) || true
  if [ -f "$work/caller/lobby.png" ] && [ -s "$work/greeting.times" ]; then
    g=$(head -1 "$work/greeting.times")
    l=$(stat -c %.9Y "$work/caller/lobby.png" | tr -d .)
    results+=($(( (l - g) / 1000 )))
  fi
  sleep 0.5
done
[ ${#results[@]} -gt 0 ] || { echo "no visit reached the lobby" >&2; exit 1; }
sorted=($(printf '%s\n' "${results[@]}" | sort -n))
median=${sorted[$(( ${#sorted[@]} / 2 ))]}
echo "greeting to first lobby frame over loopback telnet: median $(awk "BEGIN{printf \"%.1f\", $median/1000}") ms of ${#results[@]} visits (us: ${results[*]})"
