# Loopback ports for the wrk benchmarks (sourced by bench/*/bench.sh):
# free_port prints a port nothing listens on; wait_port PORT waits up to
# 10 s until something listens on it.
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
