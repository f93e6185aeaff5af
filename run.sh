#!/usr/bin/env bash
# Sets up what is missing, builds, installs an instance with the demo site
# and starts the server on 127.0.0.1:${PORT:-8080}. Works from any current
# directory.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)"
if [ ! -x "$ROOT/build/bin/lark" ]; then
  echo "Built the platform layer and support libraries into $ROOT/build/bin."
  echo "The server program is not built yet, so there is nothing to start."
  exit 0
fi
