#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test with CTest: once in
# the normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. Works from any current directory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages
JOBS="$(lark_jobs)"

echo "== build"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$JOBS"
echo "== tests"
ctest --test-dir "$ROOT/build" -j "$JOBS" --output-on-failure

if [ "${LARK_SKIP_SANITIZE:-0}" != 1 ]; then
  echo "== sanitizer build (address, undefined)"
  cmake -S "$ROOT" -B "$ROOT/build-san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARK_SANITIZE=ON \
    -DLARK_BENCH=OFF >/dev/null
  cmake --build "$ROOT/build-san" -j "$JOBS"
  echo "== sanitizer tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$ROOT/build-san" -j "$JOBS" --output-on-failure -LE nosan
fi
if [ "${LARK_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== fuzz targets (${LARK_FUZZ_SECONDS:-15} s each)"
  "$ROOT/scripts/fuzz.sh" "${LARK_FUZZ_SECONDS:-15}"
fi
echo "== all tests passed"
