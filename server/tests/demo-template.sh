#!/usr/bin/env bash
# The fixture test lark_demo_template: installs the demo site once for a
# CTest run into TEMPLATE (removed first), which the tests that need a demo
# instance copy (server/tests/demo_instance.h) in place of running the
# installer each. The folder starts as a test's instance does: htdocs/ only.
#
#   server/tests/demo-template.sh PROGRAM_FOLDER TEMPLATE
set -euo pipefail
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rm -rf "$2"
mkdir -p "$2/htdocs"
# The port is each copy's own; this one is only written, never listened on.
"$SRC/scripts/install-demo.sh" "$1" "$2" 18080 >"$2.log" 2>&1 || { cat "$2.log"; exit 1; }
