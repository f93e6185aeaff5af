#!/usr/bin/env bash
# Requests per second of lark, nginx and lighttpd for the same static
# replies, and the processor time each spends per request, each driven over
# loopback with "Connection: close" (one request per connection, as lark
# serves) and a User-Agent and a Referer, as browsers send them:
#   404   a missing file
#   1k    a 1 KiB file (200)
#   64k   a 64 KiB file (200)
# The files are driven by wrk. The 404 is driven by build/bench/lark_load
# (two processes of CONNECTIONS/2 connections each, every connection one
# request whose reply is read to the close): lark's error replies end with
# the close and carry no length, and after such a reply wrk opens a second
# connection that it closes unused, so wrk would count two connections per
# lark 404 against one per peer 404. wrk's figures for the 404 are printed
# below the tables.
# lark serves its demo instance (scripts/install-demo.sh) headless, pinned
# to its processor as an operator runs it, with the access check of every
# file and its three logs (access, referer, browser) on; nginx and lighttpd
# serve the same folder with one worker each and their access logs on. The
# three servers run on the same processor (lark's, the first of the
# process's list; nginx and lighttpd started under taskset) and, with 4
# processors or more, the clients on the others, so that no client shares
# the servers' processor (bench/placement.sh). A server's processor time per
# request is the busy time of that processor over the run (from /proc/stat,
# the kernel's work for the server included) divided by the requests the
# run completed: unlike the rate, it does not move with the client's pace.
# Each figure is the median of RUNS runs, and the servers take their runs in
# turn (lark, nginx, lighttpd, lark, ...), so that a slower spell of the
# machine falls on each of them alike. Then the cost of lark's template pass
# (a 1 KiB ".htm" page with tokens against the same bytes sent as ".txt",
# also in turn), and the cost of the console window: lark with its window
# under Xvfb against lark without one, both writing their on-screen log, for
# the 1 KiB file.
#
#   bench/server/bench.sh
#   DURATION=4 CONNECTIONS=24 RUNS=5 bench/server/bench.sh
#
# Prints every rate and processor time and the ratios lark / nginx,
# lark / lighttpd and windowed / headless, with the processor count and the
# load average (on fewer than 4 processors the clients, the servers and the
# peers share them, and the ratios say little; other work on the servers'
# processor counts in the processor times).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk nginx lighttpd xvfb xauth qt6-qpa-plugins
DURATION="${DURATION:-5}"
CONNECTIONS="${CONNECTIONS:-8}"
THREADS="${THREADS:-2}"
RUNS="${RUNS:-3}"
# Requests per lark_load process in a run of the 404.
CLOSE_COUNT="${CLOSE_COUNT:-25000}"
AGENT="Mozilla/5.0 (X11; Linux x86_64) bench.sh"

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)" --target lark_programs lark_load >/dev/null

source "$ROOT/bench/workdir.sh"

source "$ROOT/bench/ports.sh"
source "$ROOT/bench/lark_ini.sh"

source "$ROOT/bench/placement.sh"
source "$ROOT/bench/nginx_conf.sh"
source "$ROOT/bench/figures.sh"

LARK_PORT="$(free_port)"
NGINX_PORT="$(free_port)"
LIGHTTPD_PORT="$(free_port)"
INST="$WORK/lark"
mkdir -p "$INST" "$WORK/lighttpd"
lark_ini "$INST" "$LARK_PORT" DoAccess=1 DoReferer=1 DoBrowser=1 Local=0
"$ROOT/scripts/install-demo.sh" "$ROOT/build/bin" "$INST" "$LARK_PORT"
DOCS="$INST/htdocs"
head -c 1024 /dev/zero | tr '\0' 'a' > "$DOCS/1k.txt"
head -c 65536 /dev/zero | tr '\0' 'b' > "$DOCS/64k.txt"
# A 1 KiB page with tokens, and the same bytes as plain text.
{
  echo '<html><body><$define $n 0>'
  for i in $(seq 1 12); do echo "<p>Line $i: <\$increment \$n 1><\$n> <\$if \$n>yes<\$end></p>"; done
  echo '</body></html>'
} > "$DOCS/page.htm"
cp "$DOCS/page.htm" "$DOCS/page.txt"

nginx_conf "$WORK/nginx" "$NGINX_PORT" "$DOCS"
LIGHTTPD_USER=""
[ "$(id -u)" -eq 0 ] && LIGHTTPD_USER="server.username = \"nobody\""
cat > "$WORK/lighttpd/lighttpd.conf" <<CONF
server.modules = ("mod_accesslog")
server.document-root = "$DOCS"
server.bind = "127.0.0.1"
server.port = $LIGHTTPD_PORT
server.errorlog = "$WORK/lighttpd/error.log"
accesslog.filename = "$WORK/lighttpd/access.log"
accesslog.format = "%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\""
server.max-keep-alive-requests = 0
server.max-worker = 0
mimetype.assign = (".txt" => "text/plain", ".htm" => "text/html", ".html" => "text/html")
$LIGHTTPD_USER
CONF
# lighttpd drops to "nobody" when run as root: it must read the files and
# write its logs.
chmod -R a+rX "$WORK"
chmod a+rwx "$WORK/lighttpd"

# lark without a display, as a service runs it.
start_lark() {
  (cd "$INST" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LARK_PROGRAM_DIR="$INST" \
    "$ROOT/build/bin/lark" > "$WORK/lark.out" 2>&1) &
  LARK_PID=$!
  PIDS+=($LARK_PID)
}
stop_lark() {
  kill "$LARK_PID" 2>/dev/null && wait "$LARK_PID" 2>/dev/null || true
}
start_lark
"${SERVERS[@]}" /usr/sbin/nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" > "$WORK/nginx/stdout.txt" 2>&1 &
PIDS+=($!)
"${SERVERS[@]}" /usr/sbin/lighttpd -D -f "$WORK/lighttpd/lighttpd.conf" > "$WORK/lighttpd/stdout.txt" 2>&1 &
PIDS+=($!)
wait_port "$LARK_PORT"
wait_port "$NGINX_PORT"
wait_port "$LIGHTTPD_PORT"

# One wrk run against URL: "requests/s microseconds-per-request".
wrk_run() {
  local t0 t1 out
  t0="$(server_busy)"
  out="$("${CLIENTS[@]}" wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" -H "Connection: close" \
    -H "User-Agent: $AGENT" -H "Referer: http://127.0.0.1/bench.html" "$1")"
  t1="$(server_busy)"
  echo "$(awk '/^Requests\/sec:/ { print $2 }' <<< "$out")" \
    "$(per_request $((t1 - t0)) "$(awk '/ requests in / { print $1 }' <<< "$out")")"
}
# RUNS rounds of one run of each command line given (its words in one
# argument), in turn; prints, for each in the order given, the medians of
# the figures its runs printed (a line of one median per figure).
in_turn() {
  local i k c line n=$#
  local -a args=("$@")
  : > "$WORK/turns"
  for i in $(seq 1 "$RUNS"); do
    for k in $(seq 0 $((n - 1))); do echo "$k $(${args[$k]})" >> "$WORK/turns"; done
  done
  for k in $(seq 0 $((n - 1))); do
    line=""
    for c in $(seq 2 "$(awk -v k="$k" '$1 == k { print NF; exit }' "$WORK/turns")"); do
      line="$line $(awk -v k="$k" -v c="$c" '$1 == k { print $c }' "$WORK/turns" | median)"
    done
    echo "${line# }"
  done
}
# The median rate of RUNS wrk runs.
rate() { in_turn "wrk_run $1" | cut -d' ' -f1; }
# One run of two lark_load processes against PORT PATH: "requests/s
# microseconds-per-request".
closing_run() {
  local t0 t1 b0 b1 p1 p2 half=$(((CONNECTIONS + 1) / 2))
  t0="$(date +%s.%N)"
  b0="$(server_busy)"
  "${CLIENTS[@]}" "$ROOT/build/bench/lark_load" "$1" "$2" "$CLOSE_COUNT" "$half" "User-Agent: $AGENT" \
    "Referer: http://127.0.0.1/bench.html" > "$WORK/load1.txt" &
  p1=$!
  "${CLIENTS[@]}" "$ROOT/build/bench/lark_load" "$1" "$2" "$CLOSE_COUNT" "$half" "User-Agent: $AGENT" \
    "Referer: http://127.0.0.1/bench.html" > "$WORK/load2.txt" &
  p2=$!
  wait "$p1" "$p2" || { echo "lark_load failed on port $1: $(cat "$WORK/load1.txt" "$WORK/load2.txt")" >&2; return 1; }
  b1="$(server_busy)"
  t1="$(date +%s.%N)"
  echo "$(awk -v a="$t0" -v b="$t1" -v n="$CLOSE_COUNT" 'BEGIN { printf "%.2f", 2 * n / (b - a) }')" \
    "$(per_request $((b1 - b0)) $((2 * CLOSE_COUNT)))"
}
check() {
  curl -s -o /dev/null -A "$AGENT" -w '%{http_code} %{size_download}' "$1"
}

CPUS="$(nproc)"
echo "$CPUS processors, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $RUNS runs of ${DURATION} s, $CONNECTIONS connections"
[ "$CPUS" -lt 4 ] && echo "(fewer than 4 processors: wrk, the servers and the peers share them; the ratios say little)"
echo "servers on processor $SERVER_CPU, clients on $CLIENT_CPUS; each server's runs taken in turn with the others'"
: > "$WORK/times"
printf '%-5s %-18s %10s %10s %10s %12s %15s\n' case "reply (lark)" lark nginx lighttpd lark/nginx lark/lighttpd
for c in "404 /missing.txt" "1k /1k.txt" "64k /64k.txt"; do
  set -- $c
  name="$1" path="$2"
  reply="$(check "http://127.0.0.1:$LARK_PORT$path")"
  if [ "$name" = 404 ]; then
    figures="$(in_turn "closing_run $LARK_PORT $path" "closing_run $NGINX_PORT $path" \
      "closing_run $LIGHTTPD_PORT $path")"
  else
    figures="$(in_turn "wrk_run http://127.0.0.1:$LARK_PORT$path" "wrk_run http://127.0.0.1:$NGINX_PORT$path" \
      "wrk_run http://127.0.0.1:$LIGHTTPD_PORT$path")"
  fi
  { read -r l lu; read -r n nu; read -r t tu; } <<< "$figures"
  printf '%-5s %-18s %10s %10s %10s %12s %15s\n' "$name" "$reply bytes" "$l" "$n" "$t" "$(ratio "$l" "$n")" \
    "$(ratio "$l" "$t")"
  echo "$name $lu $nu $tu" >> "$WORK/times"
done
echo
echo "processor time per request (us of processor $SERVER_CPU's busy time over the requests completed):"
printf '%-5s %10s %10s %10s %12s %15s\n' case lark nginx lighttpd lark/nginx lark/lighttpd
while read -r name lu nu tu; do
  printf '%-5s %10s %10s %10s %12s %15s\n' "$name" "$lu" "$nu" "$tu" "$(ratio "$lu" "$nu")" "$(ratio "$lu" "$tu")"
done < "$WORK/times"
echo
{ read -r WL _; read -r WN _; } <<< "$(in_turn "wrk_run http://127.0.0.1:$LARK_PORT/missing.txt" \
  "wrk_run http://127.0.0.1:$NGINX_PORT/missing.txt")"
echo "404 by wrk (two connections per lark 404, one per nginx 404): lark $WL, nginx $WN, ratio $(ratio "$WL" "$WN")"

echo
echo "template pass (lark): $(check "http://127.0.0.1:$LARK_PORT/page.htm") bytes expanded from $(wc -c < "$DOCS/page.htm")"
{ read -r HTM _; read -r TXT _; } <<< "$(in_turn "wrk_run http://127.0.0.1:$LARK_PORT/page.htm" \
  "wrk_run http://127.0.0.1:$LARK_PORT/page.txt")"
echo "page.htm requests/s: $HTM"
echo "page.txt requests/s: $TXT"
echo "ratio htm/txt: $(ratio "$HTM" "$TXT")"

# The console window: the same instance with its on-screen log on, without
# and with a window (Xvfb), for the 1 KiB file.
echo
sed -i 's/^Local=0$/Local=1/' "$INST/HTTPSERV.INI"
stop_lark
start_lark
wait_port "$LARK_PORT"
HEADLESS="$(rate "http://127.0.0.1:$LARK_PORT/1k.txt")"
stop_lark
(cd "$INST" && exec env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LARK_PROGRAM_DIR="$INST" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$ROOT/build/bin/lark" > "$WORK/lark-window.out" 2>&1) &
XVFB_PID=$!
PIDS+=($XVFB_PID)
wait_port "$LARK_PORT"
WINDOWED="$(rate "http://127.0.0.1:$LARK_PORT/1k.txt")"
LARK_PID="$(pgrep -P "$XVFB_PID" -x lark || true)"
[ -n "$LARK_PID" ] && stop_lark
wait "$XVFB_PID" 2>/dev/null || true
echo "1 KiB file with the on-screen log: headless $HEADLESS, windowed $WINDOWED requests/s"
echo "ratio windowed/headless: $(ratio "$WINDOWED" "$HEADLESS")"
