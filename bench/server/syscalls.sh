#!/usr/bin/env bash
# System calls per request of lark, counted by strace on the server process:
# the demo site (scripts/install-demo.sh, headless, its on-screen log on)
# answers REQUESTS requests for a 1 KiB file (200, through the access check),
# in a second run for a missing file (404) and in a third for a 1 KiB page
# through the template pass (bench.sh's page.htm), sent by build/bench/lark_load
# over CONNECTIONS connections at a time, one request per connection, with a
# User-Agent and a Referer as browsers send them, so that all three logs
# (access, referer, browser) are written. lark runs under `strace -f -c`
# from its start to its stop; a third run without requests gives what the
# start and the stop cost, which is taken off.
#
#   bench/server/syscalls.sh
#   REQUESTS=5000 CONNECTIONS=16 bench/server/syscalls.sh
#
# Prints, for each case, every system call made per request and the total,
# against the budget (18 for the file, 14 for the 404, 30 for the page).
# Exits with status 1 when a total is over its budget. CONNECTIONS=1 sends
# the requests one after another.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages strace
REQUESTS="${REQUESTS:-2000}"
CONNECTIONS="${CONNECTIONS:-32}"
[ "$REQUESTS" -ge 2000 ] || { echo "REQUESTS must be at least 2000" >&2; exit 2; }

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)" --target lark_programs lark_load >/dev/null

WORK="$(mktemp -d)"
TRACER=""
cleanup() {
  if [ -n "$TRACER" ]; then kill "$TRACER" 2>/dev/null && wait "$TRACER" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$ROOT/bench/ports.sh"
source "$ROOT/bench/lark_ini.sh"
PORT="$(free_port)"
INST="$WORK/lark"
mkdir -p "$INST"
lark_ini "$INST" "$PORT" DoAccess=1 DoReferer=1 DoBrowser=1 Local=1
"$ROOT/scripts/install-demo.sh" "$ROOT/build/bin" "$INST" "$PORT" >/dev/null
head -c 1024 /dev/zero | tr '\0' 'a' > "$INST/htdocs/1k.txt"
# bench.sh's page with tokens.
{
  echo '<html><body><$define $n 0>'
  for i in $(seq 1 12); do echo "<p>Line $i: <\$increment \$n 1><\$n> <\$if \$n>yes<\$end></p>"; done
  echo '</body></html>'
} > "$INST/htdocs/page.htm"
AGENT="Mozilla/5.0 (X11; Linux x86_64) syscalls.sh"
REFERER="http://127.0.0.1:$PORT/index.html"

# Runs lark under strace until it listens, sends `count` requests for
# `path`, stops it, and leaves the counts in $WORK/$label.strace.
traced_run() {
  local label="$1" path="$2" count="$3"
  local out="$WORK/$label.out"
  (cd "$INST" && LARK_PROGRAM_DIR="$INST" exec strace -f -c -o "$WORK/$label.strace" \
    "$ROOT/build/bin/lark" > "$out" 2>&1) &
  TRACER=$!
  for _ in $(seq 1 400); do
    grep -q "Listening" "$out" 2>/dev/null && break
    sleep 0.05
  done
  grep -q "Listening" "$out" || { echo "lark did not start:" >&2; cat "$out" >&2; exit 1; }
  if [ "$count" -gt 0 ]; then
    "$ROOT/build/bench/lark_load" "$PORT" "$path" "$count" "$CONNECTIONS" "User-Agent: $AGENT" "Referer: $REFERER" \
      > "$WORK/$label.replies"
  fi
  local lark
  lark="$(pgrep -P "$TRACER" -x lark)"
  kill -TERM "$lark"
  wait "$TRACER" || true
  TRACER=""
}

# "name calls" for each call of an strace -c table.
calls() {
  awk 'NF >= 5 && $1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$1"
}

report() {
  local label="$1" budget="$2" requests="$3"
  join -a1 -a2 -e 0 -o 0,1.2,2.2 <(calls "$WORK/$label.strace" | sort) <(calls "$WORK/idle.strace" | sort) |
    awk -v n="$requests" -v budget="$budget" -v label="$label" '
      { per = ($2 - $3) / n; if (per >= 0.005) { row[$1] = per; total += per } }
      END {
        printf "%s: %d requests, system calls per request\n", label, n
        for (c in row) printf "  %-16s %6.2f\n", c, row[c] | "sort -k2 -nr"
        close("sort -k2 -nr")
        printf "  %-16s %6.2f   (budget %d)\n", "total", total, budget
        exit (total > budget + 0.005) ? 1 : 0
      }'
}

traced_run idle / 0
status=0
# label path budget status bytes (a pattern: the page's size is what the
# pass makes of it)
for c in "file /1k.txt 18 200 1024" "missing /missing.txt 14 404 0" "template /page.htm 30 200 [1-9][0-9]*"; do
  set -f; set -- $c; set +f
  rm -f "$INST/logs/"*.LOG
  traced_run "$1" "$2" "$REQUESTS"
  echo "$2: $(grep -c "\" $4 $5"$'\r' "$INST/logs/ACCESS.LOG") of $REQUESTS requests answered $4 with $5 bytes"
  report "$1" "$3" "$REQUESTS" || status=1
done
exit $status
