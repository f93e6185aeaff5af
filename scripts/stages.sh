# Wall time of the stages of a run, sourced by test.sh and scripts/fuzz.sh.
#   lark_stage NAME     ends the stage running (if any) and starts NAME,
#                       printing "== NAME"
#   lark_stage_report   ends the last stage and prints each stage's time
# The stages go to the file $LARK_STAGE_LOG, one "START_SECONDS NAME" line
# each, so that a script run from another (scripts/fuzz.sh from test.sh)
# adds its stages to the same report. Without LARK_STAGE_LOG, lark_stage
# only prints the name.

lark_stage() {
  echo "== $1"
  [ -n "${LARK_STAGE_LOG:-}" ] && echo "$(date +%s) $1" >> "$LARK_STAGE_LOG"
  return 0
}

lark_stage_report() {
  [ -n "${LARK_STAGE_LOG:-}" ] && [ -s "$LARK_STAGE_LOG" ] || return 0
  local now total
  now="$(date +%s)"
  echo "== stage times (wall)"
  awk -v now="$now" '
    { start[NR] = $1; $1 = ""; name[NR] = substr($0, 2) }
    END {
      for (i = 1; i <= NR; i++) {
        end = (i < NR) ? start[i + 1] : now
        printf "%7d s  %s\n", end - start[i], name[i]
      }
      printf "%7d s  total\n", now - start[1]
    }' "$LARK_STAGE_LOG"
}
