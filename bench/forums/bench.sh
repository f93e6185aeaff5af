#!/usr/bin/env bash
# Requests per second of the message board's pages on the demo site: a
# message's read page and a list page of 10 messages, each at 1 and at 16
# connections, against the same read page's bytes served as a static .htm
# file. wrk drives them over loopback with "Connection: close", in one run
# of one lark on a demo instance made by scripts/install-demo.sh.
#
#   bench/forums/bench.sh
#   DURATION=10 bench/forums/bench.sh
#
# Prints every rate and the ratios of the board's pages to the static copy.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk
DURATION="${DURATION:-5}"
THREADS="${THREADS:-2}"

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)" \
  --target lark_programs >/dev/null

WORK="$(mktemp -d)"
LARK_PID=""
cleanup() {
  [ -n "$LARK_PID" ] && kill "$LARK_PID" 2>/dev/null && wait "$LARK_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/bench/ports.sh"
PORT="$(free_port)"
"$ROOT/scripts/install-demo.sh" "$ROOT/build/bin" "$WORK/site" "$PORT" >/dev/null
# Enough sockets for 16 connections from one address (it holds at most
# MaxSockets div 8), and no access log.
sed -i 's/^\[Network\]$/[Network]\nMaxSockets=255/; s/^DoAccess=1$/DoAccess=0/' "$WORK/site/HTTPSERV.INI"

LARK_PROGRAM_DIR="$WORK/site" KZDRIVES="K=$WORK/site/kzbbs" "$ROOT/build/bin/lark" > "$WORK/stdout.txt" 2>&1 &
LARK_PID=$!
wait_port "$PORT"

BASE="http://127.0.0.1:$PORT"
READ="$BASE/\$FORUMS.read.GENERAL.1"
LIST="$BASE/\$FORUMS.List.GENERAL.0.10"
curl -s "$READ" > "$WORK/site/htdocs/forums-read.htm"
STATIC="$BASE/forums-read.htm"
echo "read page:   $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "$READ")"
echo "list page:   $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "$LIST")"
echo "static copy: $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "$STATIC")"

rate() {
  wrk -t"$THREADS" -c"$2" -d"${DURATION}s" -H "Connection: close" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
for c in 1 16; do
  threads=$THREADS
  [ "$c" -lt "$threads" ] && THREADS=$c
  R="$(rate "$READ" "$c")"
  L="$(rate "$LIST" "$c")"
  S="$(rate "$STATIC" "$c")"
  THREADS=$threads
  echo "$c connection(s): read $R, list $L, static copy $S requests/s"
  awk -v r="$R" -v l="$L" -v s="$S" -v c="$c" \
    'BEGIN { if (s > 0) printf "%s connection(s): ratio read/static %.2f, list/static %.2f\n", c, r / s, l / s }'
done
