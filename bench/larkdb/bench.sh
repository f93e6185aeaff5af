#!/usr/bin/env bash
# The database pages through lark on a demo instance (scripts/install-demo.sh),
# driven by wrk over loopback with "Connection: close", in one run:
#   - requests per second of a 20-row list page that starts in the middle
#     of a CITIES table of 1 000 and of 100 000 rows (made by a generator
#     through dbload), and their ratio (the goal: the large table costs at
#     most 1.2 times the small one); the same for a $SETPAGE 20 page in the
#     middle and at the end of the large table; each also as lark's CPU
#     time per request, whose ratio holds on a machine busy with other work
#     (where requests per second wander);
#   - requests per second and p50/p99 latency of the list page at 1, 16 and
#     24 connections (one address holds at most 31 of the 255 slots);
#   - requests per second of a "!query" page served from the page cache
#     against the same page made anew (the goal: at least five times);
#   - the memory page's figures before and after REQUESTS requests;
#   - guestbook entries POSTed to "add" per second (as the demo user, each
#     with an ID of its own).
#
#   bench/larkdb/bench.sh
#   DURATION=10 REQUESTS=100000 bench/larkdb/bench.sh
#   SECTIONS="cache posts" bench/larkdb/bench.sh
#
# SECTIONS picks some of: tables, paged, report, cache, connections,
# memory, posts (all of them by default).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk sqlite3 curl
DURATION="${DURATION:-5}"
THREADS="${THREADS:-2}"
REQUESTS="${REQUESTS:-100000}"
SECTIONS="${SECTIONS:-tables paged report cache connections memory posts}"
want() { [[ " $SECTIONS " == *" $1 "* ]]; }

cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)" --target lark_programs >/dev/null

source "$ROOT/bench/workdir.sh"
source "$ROOT/bench/ports.sh"
source "$ROOT/bench/figures.sh"

# The CITIES table of n generated rows (names "City000001" ...), in a data
# folder of its own under a view of its own (BENCHn, start key argument 1).
make_cities() {
  local n="$1" folder="$2"
  mkdir -p "$folder"
  {
    printf 'TABLE CITIES\nFIELD NAME String 40\nFIELD COUNTRY String 2\nFIELD POP Int32\nPRIMARY NAME\n'
    awk -v n="$n" 'BEGIN { for (i = 1; i <= n; i++) printf "ROW\tCity%06d\tXX\t%d\n", i, i * 7 }'
    printf 'END\n'
  } > "$WORK/cities$n.txt"
  "$ROOT/build/bin/dbload" "$folder" "$WORK/cities$n.txt" >/dev/null
  sqlite3 "$INST/LarkDB/tables.sqlite" "INSERT INTO ldviews (VNAME, VTYPE, VMAIN) VALUES ('BENCH$n', 'Q', 'C');
    INSERT INTO ldlinks (VNAME, VTOKEN, VTABLE, VDATABASE) VALUES ('BENCH$n', 'C', 'CITIES', '$folder');"
  "$ROOT/build/bin/larkuser" rule "$INST/Data" LARKDB "BENCH$n" QUERY --ip I >/dev/null
}

PORT="$(free_port)"
INST="$WORK/lark"
mkdir -p "$INST"
"$ROOT/scripts/install-demo.sh" "$ROOT/build/bin" "$INST" "$PORT" >/dev/null
cat > "$INST/LarkDB/bench20.htm" <<'HTML'
<html><body><table>
<$repeat 20><$if $FOUND><tr><td><$FIELD NAME></td><td><$FIELD POP></td></tr>
<$NEXTREC><$end><$end></table></body></html>
HTML
cat > "$INST/LarkDB/benchpage.htm" <<'HTML'
<html><body><$SETPAGE 20><table>
<$while $FOUND><tr><td><$FIELD NAME></td><td><$FIELD POP></td></tr>
<$NEXTREC><$end></table>
<a href="<$PREVPGKEY>">back</a> <a href="<$NEXTPGKEY>">on</a>
<a href="<$FIRSTPGKEY>">first</a> <a href="<$LASTPGKEY>">last</a></body></html>
HTML
{ cat "$INST/LarkDB/bench20.htm"; echo '<$CACHE 1 day>'; } > "$INST/LarkDB/cached20.htm"
make_cities 1000 "$INST/htdocs/database/bench1k"
make_cities 100000 "$INST/htdocs/database/bench100k"
# Every connection slot: wrk's connections all come from one address, which
# holds at most MaxSockets div 8 of them.
sed -i 's/^MaxSockets=.*/MaxSockets=255/' "$INST/HTTPSERV.INI"
grep -q '^MaxSockets=' "$INST/HTTPSERV.INI" || sed -i 's/^\[Network\]$/[Network]\nMaxSockets=255/' "$INST/HTTPSERV.INI"

(cd "$INST" && LARK_PROGRAM_DIR="$INST" exec "$ROOT/build/bin/lark" > "$WORK/lark.out" 2>&1) &
LARK_PID=$!
PIDS+=("$LARK_PID")
wait_port "$PORT"
BASE="http://127.0.0.1:$PORT"

# wrk's figures: requests/s, p50 and p99 (ms).
measure() {
  local threads="$THREADS"
  [ "$1" -lt "$threads" ] && threads="$1"
  wrk -t"$threads" -c"$1" -d"${DURATION}s" --latency -H "Connection: close" "$2" |
    awk '/^Requests\/sec:/ {r = $2} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2} END {print r, p50, p99}'
}
# wrk's requests/s at 16 connections and lark's CPU milliseconds per
# request over the same run.
cost() {
  local before after r n
  before="$(awk '{print $14 + $15}' "/proc/$LARK_PID/stat")"
  read -r r n <<< "$(wrk -t"$THREADS" -c16 -d"${DURATION}s" -H "Connection: close" "$1" |
    awk '/^Requests\/sec:/ {r = $2} / requests in / {n = $1} END {print r, n}')"
  after="$(awk '{print $14 + $15}' "/proc/$LARK_PID/stat")"
  awk -v r="$r" -v n="$n" -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %.3f", r, (n > 0 ? t * 1000 / hz / n : 0) }'
}
check() {
  curl -s -o /dev/null -w '%{http_code} %{size_download}' "$1"
}

if want tables; then
SMALL="$BASE/\$LARKDB.query.bench20.BENCH1000.City000500"
LARGE="$BASE/\$LARKDB.query.bench20.BENCH100000.City050000"
echo "small table page: $(check "$SMALL") bytes; large table page: $(check "$LARGE") bytes"
read -r S SC <<< "$(cost "$SMALL")"
read -r L LC <<< "$(cost "$LARGE")"
echo "20 rows from the middle of 1 000 rows:   $S requests/s, $SC ms CPU/request"
echo "20 rows from the middle of 100 000 rows: $L requests/s, $LC ms CPU/request"
echo "cost of the large table / the small one: $(ratio "$S" "$L") by requests/s, $(ratio "$LC" "$SC") by CPU (goal: at most 1.20)"
fi

if want paged; then
PSMALL="$BASE/\$LARKDB.query.benchpage.BENCH1000.City000500"
PMIDDLE="$BASE/\$LARKDB.query.benchpage.BENCH100000.City050000"
PEND="$BASE/\$LARKDB.query.benchpage.BENCH100000.City099990"
echo "paged: $(check "$PSMALL") / $(check "$PMIDDLE") / $(check "$PEND") (code bytes)"
read -r PS PSC <<< "$(cost "$PSMALL")"
read -r PM PMC <<< "$(cost "$PMIDDLE")"
read -r PE PEC <<< "$(cost "$PEND")"
echo "\$SETPAGE 20 in the middle of 1 000 rows:    $PS requests/s, $PSC ms CPU/request"
echo "\$SETPAGE 20 in the middle of 100 000 rows:  $PM requests/s, $PMC ms CPU/request (cost $(ratio "$PS" "$PM") by requests/s, $(ratio "$PMC" "$PSC") by CPU; goal at most 1.20)"
echo "\$SETPAGE 20 at the end of 100 000 rows:     $PE requests/s, $PEC ms CPU/request (cost $(ratio "$PS" "$PE") by requests/s, $(ratio "$PEC" "$PSC") by CPU; goal at most 1.20)"
fi

if want report; then
read -r RQ _ _ <<< "$(measure 16 "$BASE/\$LARKDB.query.report.REPORT.5000000")"
echo "report page (aggregate SQL query):         $RQ requests/s"
fi

if want cache; then
HIT="$BASE/\$LARKDB.!query.cached20.BENCH100000.City050000"
ANEW="$BASE/\$LARKDB.query.bench20.BENCH100000.City050000"
echo "cached page, made and stored: $(check "$HIT"), from the cache: $(check "$HIT") (code bytes)"
read -r CH _ _ <<< "$(measure 16 "$HIT")"
read -r CA _ _ <<< "$(measure 16 "$ANEW")"
echo "!query page from the page cache:           $CH requests/s"
echo "the same page made anew:                   $CA requests/s (cache hit / made anew $(ratio "$CH" "$CA"), goal at least 5)"
fi

if want connections; then
echo
printf '%-12s %12s %10s %10s\n' connections requests/s p50 p99
for c in 1 16 24; do
  read -r r p50 p99 <<< "$(measure "$c" "$BASE/\$LARKDB.query.list.CITIES")"
  printf '%-12s %12s %10s %10s\n' "$c" "$r" "$p50" "$p99"
done
fi

if want memory; then
echo
echo "memory page before: $(curl -s "$BASE/\$LARKDB.memory")"
# At least REQUESTS requests: wrk runs of DURATION seconds at 16
# connections until their replies add up.
done_requests=0
while [ "$done_requests" -lt "$REQUESTS" ]; do
  n="$(wrk -t"$THREADS" -c16 -d"${DURATION}s" -H "Connection: close" "$BASE/\$LARKDB.query.list.CITIES" |
    awk '/ requests in / {print $1}')"
  [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "wrk made no requests" >&2; exit 1; }
  done_requests=$((done_requests + n))
done
echo "memory page after $done_requests requests: $(curl -s "$BASE/\$LARKDB.memory")"
fi

if want posts; then
# POSTed adds: each request a new guestbook entry; every wrk thread counts
# its own IDs from a base of its own.
cat > "$WORK/add.lua" <<'LUA'
local next_thread = 1
function setup(thread)
  thread:set("base", next_thread * 100000000)
  next_thread = next_thread + 1
end
local count = 0
function request()
  count = count + 1
  local body = "ID=" .. (base + count) .. "&NAME=Bench&MESSAGE=A+benchmark+entry."
  return wrk.format("POST", nil, nil, body)
end
LUA
DEMO_AUTH="$(printf 'DEMO:%s' "$(head -n 1 "$INST/Data/demo-password.txt")" | base64 -w0)"
ADD="$BASE/\$LARKDB.add.added.GUEST_ADD"
before_rows="$(sqlite3 "$INST/htdocs/database/tables.sqlite" 'SELECT COUNT(*) FROM GUESTBOOK')"
add_out="$(wrk -t"$THREADS" -c4 -d"${DURATION}s" -s "$WORK/add.lua" -H "Connection: close" \
  -H "Authorization: Basic $DEMO_AUTH" -H "Content-Type: application/x-www-form-urlencoded" "$ADD")"
after_rows="$(sqlite3 "$INST/htdocs/database/tables.sqlite" 'SELECT COUNT(*) FROM GUESTBOOK')"
adds="$(awk '/^Requests\/sec:/ {print $2}' <<< "$add_out")"
bad="$(awk '/Non-2xx/ {print $NF}' <<< "$add_out")"
echo
echo "POSTed adds (4 connections): $adds requests/s, $((after_rows - before_rows)) entries added, ${bad:-0} non-2xx answers"
fi
