# The server that holds an instance, sourced by run.sh and
# scripts/install-demo.sh.
#   lark_instance_server FOLDER   prints the process id of the lark that
#                                 serves FOLDER and answers 0; answers 1
#                                 when none does
# A running lark holds a lock on the folder itself for its whole life, as
# well as one on FOLDER/LARK.LCK (platform/instance_lock.h); the kernel
# lists the folder's in /proc/locks as a FLOCK with the holder's process id
# and the folder's device and inode. A holder of another user is not a
# server of this user's instance. A server of an earlier build held a POSIX
# lock on LARK.LCK instead.

lark_instance_server() {
  local folder="$1" major minor inode id pid
  [ -d "$folder" ] && [ -r /proc/locks ] || return 1
  # A line: "1: FLOCK  ADVISORY  WRITE PID MAJOR:MINOR:INODE 0 EOF" (in hex
  # but the inode); a waiting request's line has "->" after the number.
  # Entries with the folder's inode but another device come last: some
  # file systems list another device than their files report.
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$folder") || return 1
  id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")"
  for pid in $(awk -v id="$id" -v inode=":$inode" '$2 == "FLOCK" && $5 > 0 && $6 == id { print $5 }
      $2 == "FLOCK" && $5 > 0 && $6 != id && substr($6, length($6) - length(inode) + 1) == inode { late = late " " $5 }
      END { print late }' /proc/locks); do
    if [ -O "/proc/$pid" ]; then
      echo "$pid"
      return 0
    fi
  done
  [ -f "$folder/LARK.LCK" ] || return 1
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "$folder/LARK.LCK") || return 1
  awk -v id="$(printf '%02x:%02x:%s' "$major" "$minor" "$inode")" \
    '$2 == "POSIX" && $6 == id && $5 > 0 { print $5; found = 1; exit } END { exit !found }' /proc/locks
}
