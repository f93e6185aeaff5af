# The benchmark's scratch folder and its cleanup (sourced by the bench
# scripts): WORK, a new temporary folder; PIDS, the processes the script
# starts (it appends each one's id). At exit each of those processes is ended
# and waited for, and WORK is removed.
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
