#!/usr/bin/env bash
# Sets up what is missing, builds, installs an instance with the demo site
# and starts the server on 127.0.0.1:${PORT:-8080}. Works from any current
# directory.
#
# The instance folder ($ROOT/instance, not tracked) is the server's program
# folder: lark runs from build/bin with LARK_PROGRAM_DIR pointing at it, and
# the libraries of build/bin are linked into it, so HTTPSERV.INI, MIME.INI,
# the logs, the user tables (Data/) and the plug-ins are all found there
# (scripts/install-demo.sh sets it up).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
INST="$ROOT/instance"
# A server already serving the instance keeps it as it is: no build (its
# libraries are linked into the instance), no install, no second server.
source "$ROOT/scripts/instance-server.sh"
if pid="$(lark_instance_server "$INST")"; then
  echo "The server (process $pid) already serves $INST: nothing was built or changed." \
    "Stop it first (Ctrl-C where it runs, or kill $pid)."
  exit 1
fi
source "$ROOT/scripts/deps.sh"
source "$ROOT/scripts/build-options.sh"
lark_ensure_packages
# Only what lands in build/bin (programs, libraries, plug-ins): no test or
# benchmark. Configured as test.sh configures it, so ./test.sh later builds
# only what is left.
cmake -S "$ROOT" -B "$ROOT/build" "${LARK_BUILD_OPTIONS[@]}" >/dev/null
cmake --build "$ROOT/build" --target lark_programs -j "$(lark_jobs)"
if [ ! -x "$ROOT/build/bin/lark" ]; then
  echo "The server program is not built, so there is nothing to start."
  exit 1
fi

PORT="${PORT:-8080}"
"$ROOT/scripts/install-demo.sh" "$ROOT/build/bin" "$INST" "$PORT"

echo "Serving $INST on http://127.0.0.1:$PORT/ (Ctrl-C stops the server)"
echo "Demo login for http://127.0.0.1:$PORT/members/: DEMO, password in $INST/Data/demo-password.txt"
echo "Board logins (message board and file library): $INST/Data/board-passwords.txt"
echo "Logins go by client address, and every browser and curl here is 127.0.0.1: once one has logged in,"
echo "  a request without a login answers 401, public pages too, until 15 minutes after the last request"
echo "  with one (or a restart); after 5 wrong passwords in 60 s, logins answer 401 for 60 s."
echo "User Manager (with a display): LARK_PROGRAM_DIR=\"$INST\" \"$ROOT/build/bin/useradmin\""
echo "Security Manager (with a display): LARK_PROGRAM_DIR=\"$INST\" \"$ROOT/build/bin/accessadmin\""
cd "$INST"
# The board's data set keeps its DOS paths on drive K:, which the instance's
# HTTPSERV.INI maps ([KZBBS] Drives, written by the installer).
LARK_PROGRAM_DIR="$INST" exec "$ROOT/build/bin/lark"
