#!/usr/bin/env bash
# Two builds of lark side by side against nginx for the 1 KiB file, in one
# sitting: this checkout's build/ and OTHER's (another checkout, built with
# its own `cmake --build build --target lark_programs`), each on a demo
# instance made by its own installer, nginx serving this one's folder. In
# each of ROUNDS rounds, three turns of: this lark, nginx, the other lark,
# nginx (the two larks swap places every round), each one wrk run of
# DURATION s with CONNECTIONS connections and "Connection: close"; per round
# the median of each server's runs, its processor time per request (the
# busy time of the servers' processor over the run, from /proc/stat, divided
# by the requests completed) and the ratios. The servers run on the first
# processor of this process's list, the clients on the others (as bench.sh
# places them).
#
#   bench/server/builds.sh ../other-checkout
#   ROUNDS=6 DURATION=4 CONNECTIONS=24 bench/server/builds.sh ../other-checkout
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OTHER="$(cd "${1:?usage: builds.sh OTHER_CHECKOUT}" && pwd)"
ROUNDS="${ROUNDS:-6}"
DURATION="${DURATION:-4}"
CONNECTIONS="${CONNECTIONS:-24}"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk nginx
source "$ROOT/bench/ports.sh"
source "$ROOT/bench/lark_ini.sh"
AGENT="Mozilla/5.0 (X11; Linux x86_64) bench.sh"
for r in "$ROOT" "$OTHER"; do
  [ -x "$r/build/bin/lark" ] || { echo "no build in $r/build/bin" >&2; exit 2; }
done

source "$ROOT/bench/workdir.sh"

source "$ROOT/bench/placement.sh"
source "$ROOT/bench/nginx_conf.sh"
source "$ROOT/bench/figures.sh"

declare -A PORT
# A lark instance of the build in ROOT under the name KEY.
lark_instance() {
  local root="$1" key="$2" inst="$WORK/$2"
  PORT[$key]="$(free_port)"
  mkdir -p "$inst"
  lark_ini "$inst" "${PORT[$key]}" DoAccess=1 DoReferer=1 DoBrowser=1 Local=0
  "$root/scripts/install-demo.sh" "$root/build/bin" "$inst" "${PORT[$key]}" > "$WORK/$key.install" 2>&1
  head -c 1024 /dev/zero | tr '\0' 'a' > "$inst/htdocs/1k.txt"
  (cd "$inst" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LARK_PROGRAM_DIR="$inst" \
    "${SERVERS[@]}" "$root/build/bin/lark" > "$WORK/$key.out" 2>&1) &
  PIDS+=($!)
}
lark_instance "$ROOT" this
lark_instance "$OTHER" other
PORT[nginx]="$(free_port)"
nginx_conf "$WORK/nginx" "${PORT[nginx]}" "$WORK/this/htdocs"
"${SERVERS[@]}" /usr/sbin/nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" > "$WORK/nginx/stdout.txt" 2>&1 &
PIDS+=($!)
for k in this other nginx; do wait_port "${PORT[$k]}"; done

# One wrk run against KEY: "requests/s microseconds-per-request".
one() {
  local t0 t1 out
  t0="$(server_busy)"
  out="$("${CLIENTS[@]}" wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" -H "Connection: close" -H "User-Agent: $AGENT" \
    -H "Referer: http://127.0.0.1/bench.html" "http://127.0.0.1:${PORT[$1]}/1k.txt")"
  t1="$(server_busy)"
  echo "$(awk '/^Requests\/sec:/ { printf "%.0f", $2 }' <<< "$out")" \
    "$(per_request $((t1 - t0)) "$(awk '/ requests in / { print $1 }' <<< "$out")")"
}
column() { awk -v k="$1" -v c="$2" '$1 == k { print $c }' "$WORK/round" | median; }

echo "$(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); servers on processor $SERVER_CPU," \
  "clients on $CLIENT_CPUS"
echo "this: $(git -C "$ROOT" rev-parse --short HEAD), other: $(git -C "$OTHER" rev-parse --short HEAD 2>/dev/null || echo "$OTHER")"
printf '%-6s %-24s %-24s %-24s %11s %12s %11s\n' round "this (req/s, us/req)" "other" nginx this/nginx other/nginx this/other
for r in $(seq 1 "$ROUNDS"); do
  order="this nginx other nginx"
  [ $((r % 2)) = 0 ] && order="other nginx this nginx"
  : > "$WORK/round"
  for _ in 1 2 3; do
    for k in $order; do echo "$k $(one "$k")" >> "$WORK/round"; done
  done
  a="$(column this 2)" b="$(column other 2)" n="$(column nginx 2)"
  printf '%-6s %-24s %-24s %-24s %11s %12s %11s\n' "$r" "$a, $(column this 3)" "$b, $(column other 3)" \
    "$n, $(column nginx 3)" "$(ratio "$a" "$n")" "$(ratio "$b" "$n")" "$(ratio "$a" "$b")"
done
