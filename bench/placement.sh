# Where the server benchmarks run (sourced by bench/server/*.sh): the servers
# on the first processor of this process's list (the one lark pins its
# thread to), the clients on the others when there are 4 or more, so that no
# client shares the servers' processor. Sets PROCS (the list), SERVER_CPU,
# SERVERS and CLIENTS (command prefixes; CLIENTS empty on fewer processors)
# and CLIENT_CPUS (the clients' processors, in words for the reports).
read -r -a PROCS <<< "$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; ++i) printf "%d ", i; else printf "%d ", $1 }')"
SERVER_CPU="${PROCS[0]}"
SERVERS=(taskset -c "$SERVER_CPU")
CLIENTS=()
CLIENT_CPUS="the same processors"
if [ "${#PROCS[@]}" -ge 4 ]; then
  CLIENT_CPUS="$(IFS=,; echo "${PROCS[*]:1}")"
  CLIENTS=(taskset -c "$CLIENT_CPUS")
fi
# server_busy prints the busy time of the servers' processor so far, in
# clock ticks (/proc/stat: every state but idle and iowait, so the kernel's
# work for the server, its interrupts included, counts with it).
server_busy() {
  awk -v cpu="cpu$SERVER_CPU" '$1 == cpu { print $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat
}
