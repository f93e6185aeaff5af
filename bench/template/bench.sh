#!/usr/bin/env bash
# Requests per second of a plug-in page expanded by the server's template
# pass, against the same page sent as it is. The test plug-in TPLPAGE
# answers a 20 KB page holding 200 tags (variables, $if blocks, the
# server's $RESOURCE and hostapi's GETHEADER): "/$TPLPAGE.bench" goes
# through the template pass on the engine's workers, "/$TPLPAGE.bench.final"
# is the same bytes marked final (NoTemplate set), so only the pass
# differs. Both are driven by wrk over loopback with "Connection: close" in
# one run of one lark.
#
#   bench/template/bench.sh
#   DURATION=10 CONNECTIONS=16 bench/template/bench.sh
#
# Prints both rates and their ratio (template pass / plain).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk
DURATION="${DURATION:-5}"
CONNECTIONS="${CONNECTIONS:-8}"
THREADS="${THREADS:-2}"

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)" --target lark weaver32 hostapi testplugin_tplpage >/dev/null

WORK="$(mktemp -d)"
LARK_PID=""
cleanup() {
  [ -n "$LARK_PID" ] && kill "$LARK_PID" 2>/dev/null && wait "$LARK_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/bench/ports.sh"
source "$ROOT/bench/lark_ini.sh"

PORT="$(free_port)"
mkdir -p "$WORK/htdocs" "$WORK/tplpages"
ln -s "$ROOT/build/bin/weaver32.so" "$WORK/weaver32.so"
ln -s "$ROOT/build/bin/hostapi.so" "$WORK/hostapi.so"
ln -s "$ROOT/build/bin/libdbe.so" "$WORK/libdbe.so"
cp "$ROOT/build/tests/plugins/tplpage.so" "$WORK/tplpage.so"
lark_ini "$WORK" "$PORT" DoAccess=1 Local=0
: > "$WORK/MIME.INI"

# 200 lines of about 100 bytes, each with one tag: 50 variables, 50 $if
# blocks on a variable, 50 resource counters, 50 request headers.
{
  echo '<$define $name Larkspire>'
  for i in $(seq 1 50); do
    printf '<p>Line %03d of the page that names its server <$name> and goes on with text.................</p>\n' "$i"
    printf '<p>Line %03d <$if $name>shows this part only when the name is set<$end> and more text..............</p>\n' "$i"
    printf '<p>Line %03d counts <$RESOURCE 6> threads started so far, followed by some more text.............</p>\n' "$i"
    printf '<p>Line %03d was asked by <$HOSTAPI.GETHEADER User-Agent> and ends with text....................</p>\n' "$i"
  done
} > "$WORK/tplpages/bench.htm"

LARK_PROGRAM_DIR="$WORK" "$ROOT/build/bin/lark" > "$WORK/stdout.txt" 2>&1 &
LARK_PID=$!
wait_port "$PORT"

PASS="http://127.0.0.1:$PORT/\$TPLPAGE.bench"
PLAIN="http://127.0.0.1:$PORT/\$TPLPAGE.bench.final"
echo "page:           $(wc -c < "$WORK/tplpages/bench.htm") bytes, $(grep -o '<\$' "$WORK/tplpages/bench.htm" | wc -l) tags"
echo "template pass:  $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "$PASS")"
echo "plain:          $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "$PLAIN")"

rate() {
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" -H "Connection: close" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
PASS_RATE="$(rate "$PASS")"
PLAIN_RATE="$(rate "$PLAIN")"
echo "template pass requests/s: $PASS_RATE"
echo "plain         requests/s: $PLAIN_RATE"
awk -v a="$PASS_RATE" -v b="$PLAIN_RATE" 'BEGIN { if (b > 0) printf "ratio template pass/plain: %.2f\n", a / b }'
