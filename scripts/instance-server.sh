# The server that holds an instance, sourced by run.sh and
# scripts/install-demo.sh.
#   lark_instance_server FOLDER   prints the process id of the lark that
#                                 serves FOLDER and answers 0; answers 1
#                                 when none does
# A running lark holds a write lock on FOLDER/LARK.LCK for its whole life
# (platform/instance_lock.h); the kernel lists it in /proc/locks with the
# holder's process id and the file's device and inode.

lark_instance_server() {
  local file="$1/LARK.LCK" major minor inode
  [ -f "$file" ] && [ -r /proc/locks ] || return 1
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$file") || return 1
  # A line: "1: POSIX  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF" (in hex
  # but the inode); a waiting request's line has "->" after the number.
  awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
    '$2 != "->" && $6 == id && $5 > 0 { print $5; found = 1; exit } END { exit !found }' /proc/locks
}
