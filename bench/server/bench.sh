#!/usr/bin/env bash
# Requests per second of lark and of nginx for the same reply, each driven
# by wrk over loopback with "Connection: close" (one request per
# connection, as lark serves). Both servers are started here with
# configurations of their own in a temporary folder, nginx with one worker
# and its access log on (as lark's), and stopped again at the end.
#
#   bench/server/bench.sh            # the 404 reply of a missing file
#   DURATION=10 CONNECTIONS=16 bench/server/bench.sh
#
# Prints both rates and their ratio (lark / nginx).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages wrk nginx
DURATION="${DURATION:-5}"
CONNECTIONS="${CONNECTIONS:-8}"
THREADS="${THREADS:-2}"
REQUEST_PATH="${REQUEST_PATH:-/missing.html}"

if [ ! -x "$ROOT/build/bin/lark" ]; then
  cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$ROOT/build" -j "$(lark_jobs)" --target lark
fi

WORK="$(mktemp -d)"
LARK_PID=""
NGINX_PID=""
cleanup() {
  [ -n "$LARK_PID" ] && kill "$LARK_PID" 2>/dev/null && wait "$LARK_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_port() {
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

LARK_PORT="$(free_port)"
NGINX_PORT="$(free_port)"
mkdir -p "$WORK/lark/htdocs" "$WORK/nginx/logs" "$WORK/nginx/tmp"
cat > "$WORK/lark/HTTPSERV.INI" <<INI
[Network]
Address=127.0.0.1
Port=$LARK_PORT
MaxSockets=255
Backlog=511
[Directories]
HomeDir=$WORK/lark/htdocs/
TempDir=$WORK/lark/temp/
MapsDir=$WORK/lark/maps/
LogsDir=$WORK/lark/logs/
[Log]
DoAccess=1
Local=0
INI
: > "$WORK/lark/MIME.INI"

USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat > "$WORK/nginx/nginx.conf" <<CONF
$USER_LINE
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log $WORK/nginx/logs/access.log;
  client_body_temp_path $WORK/nginx/tmp/body;
  proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx/tmp/uwsgi;
  scgi_temp_path $WORK/nginx/tmp/scgi;
  keepalive_timeout 0;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    location / {
      default_type text/html;
      return 404 "<h1>404 Not Found</h1>\r\n";
    }
  }
}
CONF

LARK_PROGRAM_DIR="$WORK/lark" "$ROOT/build/bin/lark" > "$WORK/lark/stdout.txt" 2>&1 &
LARK_PID=$!
/usr/sbin/nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" > "$WORK/nginx/stdout.txt" 2>&1 &
NGINX_PID=$!
wait_port "$LARK_PORT"
wait_port "$NGINX_PORT"

echo "lark:  $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "http://127.0.0.1:$LARK_PORT$REQUEST_PATH")"
echo "nginx: $(curl -s -o /dev/null -w '%{http_code} %{size_download} bytes' "http://127.0.0.1:$NGINX_PORT$REQUEST_PATH")"

rate() {
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" -H "Connection: close" "$1" | awk '/^Requests\/sec:/ {print $2}'
}
LARK_RATE="$(rate "http://127.0.0.1:$LARK_PORT$REQUEST_PATH")"
NGINX_RATE="$(rate "http://127.0.0.1:$NGINX_PORT$REQUEST_PATH")"
echo "lark  requests/s: $LARK_RATE"
echo "nginx requests/s: $NGINX_RATE"
awk -v a="$LARK_RATE" -v b="$NGINX_RATE" 'BEGIN { if (b > 0) printf "ratio lark/nginx: %.2f\n", a / b }'
