#!/usr/bin/env bash
# Sets up what is missing, builds, installs an instance with the demo site
# and starts the server on 127.0.0.1:${PORT:-8080}. Works from any current
# directory.
#
# The instance folder ($ROOT/instance, not tracked) is the server's program
# folder: lark runs from build/bin with LARK_PROGRAM_DIR pointing at it, and
# the libraries of build/bin are linked into it, so HTTPSERV.INI, MIME.INI,
# the logs and the plug-ins are all found there.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ROOT/scripts/deps.sh"
lark_ensure_packages
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$ROOT/build" -j "$(lark_jobs)"
if [ ! -x "$ROOT/build/bin/lark" ]; then
  echo "The server program is not built, so there is nothing to start."
  exit 1
fi

PORT="${PORT:-8080}"
INST="$ROOT/instance"
mkdir -p "$INST/htdocs" "$INST/temp" "$INST/maps" "$INST/logs"
chmod 700 "$INST/temp"
for lib in "$ROOT"/build/bin/*.so; do
  [ -e "$lib" ] && ln -sfn "$lib" "$INST/$(basename "$lib")"
done
if [ ! -f "$INST/HTTPSERV.INI" ]; then
  cat > "$INST/HTTPSERV.INI" <<INI
[Network]
Address=127.0.0.1
Port=$PORT
DBInit=0
[Directories]
HomeDir=$INST/htdocs/
TempDir=$INST/temp/
MapsDir=$INST/maps/
LogsDir=$INST/logs/
UseDefaultDoc=1
DefaultDoc=$INST/default.html
[Log]
DoAccess=1
DoReferer=1
DoBrowser=1
[General]
StartServer=1
INI
else
  sed -i "s/^Port=.*/Port=$PORT/" "$INST/HTTPSERV.INI"
fi
if [ ! -f "$INST/MIME.INI" ]; then
  cat > "$INST/MIME.INI" <<'INI'
[MimeTypes]
txt=text/plain
css=text/css
gif=image/gif
jpg=image/jpeg
png=image/png
[DefaultTypes]
text/plain=1
INI
fi
[ -f "$INST/htdocs/index.html" ] || cat > "$INST/htdocs/index.html" <<'HTML'
<html><head><title>Larkspire</title></head>
<body><h1>Larkspire</h1><p>The demo site's home page.</p></body></html>
HTML
[ -f "$INST/default.html" ] || cat > "$INST/default.html" <<'HTML'
<html><head><title>Larkspire</title></head>
<body><h1>Larkspire</h1><p>This is the default document, sent for any page that is not there.</p></body></html>
HTML

echo "Serving $INST on http://127.0.0.1:$PORT/ (Ctrl-C stops the server)"
cd "$INST"
LARK_PROGRAM_DIR="$INST" exec "$ROOT/build/bin/lark"
