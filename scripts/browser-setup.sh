#!/usr/bin/env bash
# Installs the real-browser tests' driver (testsupport/browser/package.json)
# into build-browser/node_modules, only when that exact version is missing,
# so a later run touches no network. The browser itself is Debian's
# chromium (scripts/deps.sh); the driver never downloads one.
#   scripts/browser-setup.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SOURCE="$ROOT/testsupport/browser/package.json"
DEST="$ROOT/build-browser"

# The version package.json asks for, and the one installed (empty: none).
wanted="$(node -p 'require(process.argv[1]).dependencies["playwright-core"]' "$SOURCE")"
installed="$(node -p 'try { require(process.argv[1]).version } catch { "" }' \
  "$DEST/node_modules/playwright-core/package.json")"
if [ "$installed" = "$wanted" ] && cmp -s "$SOURCE" "$DEST/package.json"; then
  exit 0
fi
echo "== browser driver: playwright-core $wanted into build-browser/"
mkdir -p "$DEST"
cp "$SOURCE" "$DEST/package.json"
npm install --prefix "$DEST" --ignore-scripts --no-package-lock --no-audit --no-fund
