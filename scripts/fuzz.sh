#!/usr/bin/env bash
# Builds the libFuzzer targets in their own configuration (clang,
# build-fuzz/) and runs each for a bounded time, seeded from its corpus
# folder. The targets run side by side, one per processor, each for the
# full time. A crash fails the script and leaves the input in
# build-fuzz/fuzz/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/deps.sh"
source "$ROOT/scripts/stages.sh"
lark_ensure_packages "${LARK_FUZZ_PACKAGES[@]}"
SECONDS_PER_TARGET="${1:-20}"
BUILD="$ROOT/build-fuzz"
JOBS="$(lark_jobs)"

lark_stage "fuzz build"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLARK_FUZZ=ON -DLARK_BENCH=OFF -DLARK_DEBUG_INFO=OFF >/dev/null
cmake --build "$BUILD" --target lark_fuzz -j "$JOBS"

# fuzz_one TARGET: runs it for SECONDS_PER_TARGET; its output goes to
# build-fuzz/fuzz/NAME.log.
fuzz_one() {
  local target="$1" name work corpus
  name="$(basename "$target")"
  work="$BUILD/fuzz/work-$name"
  mkdir -p "$work"
  local seeds=()
  corpus="$(cat "$BUILD/fuzz/$name.corpus" 2>/dev/null || true)"
  [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
  cd "$BUILD/fuzz" && "$target" -max_total_time="$SECONDS_PER_TARGET" \
    -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 "$work" "${seeds[@]}" \
    2>"$BUILD/fuzz/$name.log"
}

targets=()
for target in "$BUILD"/fuzz/*; do
  [ -x "$target" ] && [ -f "$target" ] && targets+=("$target")
done
lark_stage "fuzz targets (${#targets[@]}, ${SECONDS_PER_TARGET} s each, $JOBS at a time)"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  status_file="$BUILD/fuzz/$(basename "$target").status"
  rm -f "$status_file"
  (if fuzz_one "$target"; then echo 0; else echo 1; fi > "$status_file") &
  running=$((running + 1))
done
wait

# The reports, in the order of the targets.
status=0
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  echo "== fuzz $name (${SECONDS_PER_TARGET}s)"
  if [ "$(cat "$BUILD/fuzz/$name.status" 2>/dev/null)" != 0 ]; then
    echo "fuzz target $name failed; see $BUILD/fuzz/$name.log"
    tail -40 "$BUILD/fuzz/$name.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$BUILD/fuzz/$name.log" | tail -2
  fi
done
exit $status
