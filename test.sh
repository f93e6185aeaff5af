#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test with CTest: once in
# the normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the tests labelled `tsan` under
# ThreadSanitizer; then the fuzz targets for a bounded time. Works from any
# current directory. LARK_SKIP_SANITIZE=1, LARK_SKIP_TSAN=1, LARK_SKIP_FUZZ=1
# and LARK_SKIP_BROWSER=1 (the real-browser tests and their driver) skip a
# stage.
# At the end (also after a failure) it prints the wall time of each stage.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/deps.sh"
source "$ROOT/scripts/build-options.sh"
source "$ROOT/scripts/stages.sh"
LARK_STAGE_LOG="$(mktemp)"
export LARK_STAGE_LOG
trap 'lark_stage_report; rm -f "$LARK_STAGE_LOG"' EXIT

lark_stage "packages"
lark_ensure_packages
JOBS="$(lark_jobs)"

# Labels of tests left out of every stage.
EXCLUDED=()
if [ "${LARK_SKIP_BROWSER:-0}" != 1 ]; then
  lark_stage "browser driver"
  "$ROOT/scripts/browser-setup.sh"
else
  EXCLUDED=(-LE browser)
fi

lark_stage "build"
cmake -S "$ROOT" -B "$ROOT/build" "${LARK_BUILD_OPTIONS[@]}" >/dev/null
cmake --build "$ROOT/build" -j "$JOBS"
lark_stage "tests"
ctest --test-dir "$ROOT/build" -j "$JOBS" --output-on-failure "${EXCLUDED[@]}"

if [ "${LARK_SKIP_SANITIZE:-0}" != 1 ]; then
  lark_stage "sanitizer build (address, undefined)"
  cmake -S "$ROOT" -B "$ROOT/build-san" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARK_SANITIZE=ON \
    -DLARK_BENCH=OFF -DLARK_DEBUG_INFO=OFF >/dev/null
  cmake --build "$ROOT/build-san" -j "$JOBS"
  lark_stage "sanitizer tests"
  san_excluded=nosan
  [ "${LARK_SKIP_BROWSER:-0}" = 1 ] && san_excluded='nosan|browser'
  # intercept_tls_get_addr=0: this compiler's runtime guesses the range of a
  # thread's dynamic TLS block (a plug-in's thread_local) from a header the C
  # library no longer writes; a block that lands 16 bytes into a page gives it
  # a garbage range and the leak checker's tracer crashes at exit. Without the
  # guess the leak check still runs; the threads' dynamic TLS is destroyed
  # before it.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$ROOT/build-san" -j "$JOBS" --output-on-failure -LE "$san_excluded"
fi
if [ "${LARK_SKIP_TSAN:-0}" != 1 ]; then
  lark_stage "thread sanitizer build (tests labelled tsan)"
  cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARK_TSAN=ON \
    -DLARK_BENCH=OFF -DLARK_DEBUG_INFO=OFF >/dev/null
  cmake --build "$ROOT/build-tsan" --target lark_tsan_tests -j "$JOBS"
  lark_stage "thread sanitizer tests"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$ROOT/build-tsan" -j "$JOBS" --output-on-failure --no-tests=error -L tsan
fi
if [ "${LARK_SKIP_FUZZ:-0}" != 1 ]; then
  "$ROOT/scripts/fuzz.sh" "${LARK_FUZZ_SECONDS:-15}"
fi
echo "== all tests passed"
