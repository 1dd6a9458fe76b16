#!/bin/sh
# The web page's figures (not run in CI): the size of the page's files,
# uncompressed and gzipped; then, with the test BBS and websockify started
# here on free loopback ports, the time from opening the page in headless
# chromium to the BBS's menu, from the door's greeting to the lobby, and a
# whole present; the native tvxterm's greeting-to-lobby figure beside it.
#
# usage: bench/web_page.sh [BUILD_DIR]   (default build; the page from build-web/www)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
www=$here/build-web/www
rounds=${ROUNDS:-5}
[ -f "$www/tvx.wasm" ] || { echo "no page: run scripts/build-web" >&2; exit 2; }
[ -x "$build/tests/tvx_test_bbs" ] || { echo "no $build/tests/tvx_test_bbs: build with the tests" >&2; exit 2; }

echo "The page's files (goal: at most 1.5 MB in all):"
total=0
gz_total=0
for f in index.html tvx-page.js tvx-page.css tvx.js tvx.wasm keeper.js keeper.wasm; do
  n=$(wc -c < "$www/$f")
  g=$(gzip -9 -c "$www/$f" | wc -c)
  total=$((total + n))
  gz_total=$((gz_total + g))
  printf '  %-14s %8d bytes  %8d gzipped\n' "$f" "$n" "$g"
done
printf '  %-14s %8d bytes  %8d gzipped\n' "all" "$total" "$gz_total"

work=$(mktemp -d /tmp/tvx_webbench_XXXXXX)
bbs_pid=""
ws_pid=""
cleanup() {
  [ -n "$ws_pid" ] && kill "$ws_pid" 2>/dev/null || true
  [ -n "$bbs_pid" ] && kill "$bbs_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkfifo "$work/hold"
"$build/tests/tvx_test_bbs" "$work/bbs" < "$work/hold" > "$work/bbs.out" 2>&1 &
bbs_pid=$!
exec 3> "$work/hold"   # the BBS runs while this is open
i=0
while ! grep -q '^telnet ' "$work/bbs.out" 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 200 ] && { cat "$work/bbs.out" >&2; exit 1; }
  sleep 0.05
done
telnet_port=$(sed -n 's/^telnet //p' "$work/bbs.out")
web_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
websockify --web "$www" "127.0.0.1:$web_port" "127.0.0.1:$telnet_port" > "$work/ws.log" 2>&1 &
ws_pid=$!
i=0
while ! python3 -c "import socket; socket.create_connection(('127.0.0.1',$web_port),1)" 2>/dev/null; do
  i=$((i + 1)); [ $i -gt 200 ] && { cat "$work/ws.log" >&2; exit 1; }
  sleep 0.05
done

echo "The page in headless chromium over loopback (median of $rounds):"
node "$here/bench/web_page.mjs" "http://127.0.0.1:$web_port/" "$rounds" | sed 's/^/  /'
echo "The native tvxterm on a test BBS of its own (bench/greeting_to_lobby.sh):"
ROUNDS=$rounds "$here/bench/greeting_to_lobby.sh" "$build" | sed 's/^/  /'
exec 3>&-
