#!/usr/bin/env bash
# Installs an instance folder of the built server with the demo site:
#
#   scripts/install-demo.sh PROGRAM_FOLDER INSTANCE PORT
#
# PROGRAM_FOLDER is the build's bin/ folder; its libraries are linked into
# INSTANCE, which becomes the server's program folder: HTTPSERV.INI (address
# 127.0.0.1, the port), MIME.INI, htdocs/ (the document root: a home page
# and the folder members/, which needs a login; the board game's images;
# the registration page of the user profiles), flipgame/ (the board game's
# page template), profile/ (the user profiles' templates), forums/ (the
# message board's page templates), temp/ and logs/ (mode 0700: they hold what
# requests write and every visitor's address and URL), maps/,
# Data/ (the user tables, mode 0700), LarkDB/ (the database pages'
# view tables and templates) and htdocs/database/ (their data tables). The
# site's files are those of demo/site/ (see demo/README.md); HTTPSERV.INI is
# demo/HTTPSERV.INI with the port and the instance's path filled in, and the
# access rules are the table demo/access-rules.txt. A
# demo user DEMO is added on the first install with a generated password,
# printed then and kept in INSTANCE/Data/demo-password.txt (mode 0600; an
# earlier instance's INSTANCE/demo-password.txt is moved there); USERS gets
# the custom fields NICK and VISITS of the system template functions' pages
# (htdocs/kit.html, htdocs/members/kit.html). The bulletin-board data set of
# the message board and the file library is made in INSTANCE/kzbbs/ (kzgen's demo board, its paths on drive
# K:, which [KZBBS] Drives of HTTPSERV.INI maps there), with its users alice, bob
# and carol (group USERS), mod (MODS) and admin (ADMINS), whose generated
# passwords are kept in INSTANCE/Data/board-passwords.txt (mode 0600) and
# printed when made. The user profiles get the custom user fields NICK,
# CITY, BIRTHDAY and VISITS, the FIELDS rows that open registration, the
# group USERS and the DEFAULT user's groups and nickname, which every
# registered user starts with; the file library gets its rules (module
# FILELIB) and its page templates in filelib/; the message board's access
# rules (module FORUMS) are added to the user tables. Run again, it adds what the
# instance lacks, sets the port and brings the demo pages up to date (see
# install_file); users, passwords, rules, tables and other settings that exist
# are never changed, and a run with nothing to do changes no file. An
# instance that a server serves is refused and left as it is.
set -euo pipefail
BIN="$(cd "$1" && pwd)"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEMO="$SRC/demo"
INST="$2"
PORT="$3"

# An instance whose server runs is left as it is.
source "$SRC/scripts/instance-server.sh"
if pid="$(lark_instance_server "$INST")"; then
  echo "install-demo.sh: $INST is served by process $pid: stop that server first; nothing was changed." >&2
  exit 1
fi
mkdir -p "$INST/htdocs/members" "$INST/htdocs/database" "$INST/LarkDB" "$INST/temp" "$INST/maps" "$INST/logs"
INST="$(cd "$INST" && pwd)"
chmod 700 "$INST/temp" "$INST/logs"
# link TARGET NAME: INSTANCE/NAME points at TARGET (left alone when it does).
link() {
  [ "$(readlink "$INST/$2" 2>/dev/null)" = "$1" ] || ln -sfn "$1" "$INST/$2"
}
for lib in "$BIN"/*.so; do
  [ -e "$lib" ] && link "$lib" "$(basename "$lib")"
done
# No test plug-in or test library belongs in an instance: a link into a
# build's tests folder (earlier versions linked TESTPAGE) is removed.
for lib in "$INST"/*.so; do
  [ -L "$lib" ] || continue
  case "$(readlink "$lib")" in
    */tests/*) rm -f "$lib" ;;
  esac
done

if [ ! -f "$INST/HTTPSERV.INI" ]; then
  # The settings with their two placeholders, @PORT@ and @INSTANCE@, filled
  # in (read and replaced by the shell, so any path stays as it is).
  IFS= read -r -d '' settings < "$DEMO/HTTPSERV.INI" || true
  settings="${settings//@PORT@/"$PORT"}"
  printf '%s' "${settings//@INSTANCE@/"$INST"}" > "$INST/HTTPSERV.INI"
elif ! grep -qx "Port=$PORT" "$INST/HTTPSERV.INI"; then
  sed -i "s/^Port=.*/Port=$PORT/" "$INST/HTTPSERV.INI"
fi
# kzbbs_setting KEY VALUE: adds KEY=VALUE to the section [KZBBS] of
# HTTPSERV.INI (made when missing) when the instance lacks the key.
kzbbs_setting() {
  grep -qi "^$1=" "$INST/HTTPSERV.INI" && return 0
  if grep -qix '\[KZBBS\]' "$INST/HTTPSERV.INI"; then
    sed -i "/^\[[Kk][Zz][Bb][Bb][Ss]\]\$/a $1=$2" "$INST/HTTPSERV.INI"
  else
    printf '[KZBBS]\n%s=%s\n' "$1" "$2" >> "$INST/HTTPSERV.INI"
  fi
}
# Uploads into the file library are open to users (the access rules still
# decide where each may write).
kzbbs_setting AllowUploads 1
# The board's stored paths are on drive K: (the board folder kzbbs/ below):
# the drive map lives with the instance, so that lark started without the
# variable KZDRIVES (which takes its place when set) serves the board.
kzbbs_setting Drives "K=$INST/kzbbs"

# The site's files, demo/site/ as it is installed. ".htm" and ".html" files
# are expanded by the page-script engine before they are sent. Every page
# carries the marker line, and the installer rewrites a page that carries
# it, so an instance gets the current pages; an operator who edits a page
# removes the line to keep the edit.
MARKER='<!-- demo page: scripts/install-demo.sh -->'

# install_file PATH: installs demo/site/PATH as INSTANCE/PATH. A page (a
# file with the marker line) is written when it is missing, carries the
# marker line or holds exactly a text that earlier versions wrote before
# pages carried it (demo/earlier/PATH.N); a page that already holds the
# text, or an operator's own page, is left alone. Any other file (the
# pictures, the banner lines, MIME.INI, the board's signature) is written
# only when the instance lacks it, so an operator's own stays. Each is
# written through a new file renamed over the old, mode 0644.
NEW_FILE_SEQ=0
install_file() {
  local src="$DEMO/site/$1" file="$INST/$1"
  local new content="" page=0 ours=0 landed
  [ -d "${file%/*}" ] || mkdir -p "${file%/*}"
  # Pages are read and written with shell built-ins: the installer writes
  # some fifty, and a process or two less for each is most of its time. (A
  # picture is read up to its first zero byte, which is enough to see that
  # it is no page, and copied.)
  IFS= read -r -d '' content < "$src" || true
  [[ $'\n'"$content" == *$'\n'"$MARKER"$'\n'* ]] && page=1
  if [ "$page" = 0 ]; then
    [ -e "$file" ] && return 0
  elif [ -f "$file" ]; then
    cmp -s "$src" "$file" && return 0
    grep -qxF "$MARKER" "$file" && ours=1
    for landed in "$DEMO/earlier/$1".*; do
      [ -e "$landed" ] && cmp -s "$file" "$landed" && ours=1
    done
    [ "$ours" = 1 ] || return 0
  fi
  while :; do
    NEW_FILE_SEQ=$((NEW_FILE_SEQ + 1))
    new="${file%/*}/.demo-file.$$.$NEW_FILE_SEQ"
    if [ "$page" = 1 ]; then
      (set -C; umask 022; printf '%s' "$content" > "$new") 2>/dev/null && break
    else
      (set -C; umask 022; cat "$src" > "$new") 2>/dev/null && break
    fi
    [ -e "$new" ] || return 1
  done
  mv -f "$new" "$file"
}
shopt -s globstar
for src in "$DEMO/site"/**; do
  [ -f "$src" ] && install_file "${src#"$DEMO/site/"}"
done
# The kit page's pictures, which its `rndfile` chooses from: the board
# game's pieces.
mkdir -p "$INST/htdocs/img"
for colour in white:rvw black:rvb red:rvr yellow:rvy; do
  [ -f "$INST/htdocs/img/${colour%%:*}.gif" ] || cp "$INST/htdocs/${colour#*:}.gif" "$INST/htdocs/img/${colour%%:*}.gif"
done

# apply_rules MODULE FIRST: adds the rules of MODULE in demo/access-rules.txt
# to the user tables, in the table's order: those it marks "once" only when
# FIRST is 1 (the run that made the tables they go with), those it marks
# "missing" when the tables lack them. A rule that exists stays as it is.
apply_rules() {
  local module resource action added admits who
  local -a rule options
  while read -r module resource action added admits who; do
    [ "$module" = "$1" ] || continue
    case "$added" in
      once) [ "$2" = 1 ] || continue; options=() ;;
      missing) options=(--if-missing) ;;
      *) echo "demo/access-rules.txt: $module $resource: \"$added\" is neither once nor missing" >&2; exit 1 ;;
    esac
    case "$admits" in
      everyone) ;;
      user | group) options+=(--enforce Y "--$admits" "$who") ;;
      *) echo "demo/access-rules.txt: $module $resource: \"$admits\" is neither everyone, user nor group" >&2; exit 1 ;;
    esac
    if [ "$module" = SERVER ]; then
      rule=(--dir "$INST/$resource")
    else
      rule=("$module" "$resource")
      [ "$action" = - ] || rule+=("$action")
    fi
    "$BIN/larkuser" rule "$INST/Data" "${rule[@]}" "${options[@]}" >/dev/null
  done < "$DEMO/access-rules.txt"
}

# The user database: everyone may read the document root, only DEMO the
# members' folder (the rules name the folders' real paths). The rules are
# stored with the tables, so an operator's later changes to them stay.
NEW_TABLES=0
[ -e "$INST/Data/tables.sqlite" ] || NEW_TABLES=1
"$BIN/larkuser" create "$INST/Data" >/dev/null
chmod 700 "$INST/Data"
# DEMO's password lives with the user tables, where no page can include it;
# an earlier version kept it in the instance folder itself.
PASSWORD_FILE="$INST/Data/demo-password.txt"
if [ -f "$INST/demo-password.txt" ]; then
  if [ ! -e "$PASSWORD_FILE" ]; then
    mv "$INST/demo-password.txt" "$PASSWORD_FILE"
  elif cmp -s "$INST/demo-password.txt" "$PASSWORD_FILE"; then
    rm -f "$INST/demo-password.txt"
  fi
fi
if [ ! -f "$PASSWORD_FILE" ]; then
  PASSWORD="$(head -c 600 /dev/urandom | LC_ALL=C tr -dc 'A-HJ-NP-Z2-9')"
  PASSWORD="${PASSWORD:0:12}"
  (umask 077 && printf '%s\n' "$PASSWORD" > "$PASSWORD_FILE")
  "$BIN/larkuser" adduser "$INST/Data" demo --password-file "$PASSWORD_FILE" >/dev/null
  echo "Demo login (the members' folder): DEMO / $PASSWORD"
fi
# Every folder the demo's pages link into has its rule: the kit page's
# pictures in img/ are everyone's (added when the instance lacks it, since a
# folder without a rule answers 401).
apply_rules SERVER "$NEW_TABLES"

# The custom user fields of the members' kit page: NICK (the user may
# change it) and VISITS (a counter the page keeps; "X", no form writes it),
# each added once, while
# the server is stopped. DEMO gets a nick when NICK is new; an instance that
# has the fields already keeps them and their values.
# add_user_field NAME TYPE [SIZE]: true when added, false when USERS has it.
add_user_field() {
  local out
  out="$("$BIN/larkuser" field "$INST/Data" "$@" 2>&1)" && return 0
  case "$out" in *already*) return 1 ;; esac
  printf '%s\n' "$out" >&2
  exit 1
}
if add_user_field NICK string 31; then
  "$BIN/larkuser" fieldaccess "$INST/Data" NICK W >/dev/null
  "$BIN/larkuser" set "$INST/Data" demo NICK Skylark >/dev/null 2>&1 || true
fi
if add_user_field VISITS number; then
  "$BIN/larkuser" fieldaccess "$INST/Data" VISITS X >/dev/null
fi

# The bulletin board, made once as a whole (through a new folder renamed into
# place): what was posted, uploaded or edited there stays. Removing
# INSTANCE/kzbbs starts the board over.
if [ ! -e "$INST/kzbbs" ]; then
  rm -rf "$INST/kzbbs.new"
  "$BIN/kzgen" "$INST/kzbbs.new" --variant demo >/dev/null
  mv "$INST/kzbbs.new" "$INST/kzbbs"
fi
# Private mail and password hashes: the board is the server user's alone.
chmod 0700 "$INST/kzbbs"

# The board's users, each added once with a password of its own, kept apart
# from DEMO's in the user tables' folder (which pages can never include).
# A group is added with the first of its users that is made (one that
# exists already stays as it is).
BOARD_PASSWORDS="$INST/Data/board-passwords.txt"
GROUPS_TRIED=" "
for entry in alice:USERS bob:USERS carol:USERS mod:MODS admin:ADMINS; do
  name="${entry%%:*}"
  group="${entry#*:}"
  grep -q "^$name " "$BOARD_PASSWORDS" 2>/dev/null && continue
  if [ "${GROUPS_TRIED#* $group }" = "$GROUPS_TRIED" ]; then
    "$BIN/larkuser" group "$INST/Data" "$group" >/dev/null 2>&1 || true
    GROUPS_TRIED="$GROUPS_TRIED$group "
  fi
  PASSWORD="$(head -c 600 /dev/urandom | LC_ALL=C tr -dc 'A-HJ-NP-Z2-9')"
  PASSWORD="${PASSWORD:0:12}"
  ONE="$(mktemp "$INST/Data/.password.XXXXXX")"
  printf '%s\n' "$PASSWORD" > "$ONE"
  ADDED=0
  "$BIN/larkuser" adduser "$INST/Data" "$name" --password-file "$ONE" >/dev/null && ADDED=1
  rm -f "$ONE"
  [ "$ADDED" = 1 ] || continue
  (umask 077 && printf '%s %s\n' "$name" "$PASSWORD" >> "$BOARD_PASSWORDS")
  echo "Board login: $name / $PASSWORD"
  "$BIN/larkuser" member "$INST/Data" "$name" "$group" >/dev/null
done

# Private mail (the board's conference MAIL): the custom user fields
# MAIL_NAME (the name a user's mail is addressed to) and MAIL_ALIAS (a second
# one), fixed by the operator ("X": a user who could set them could read
# another's mail), each added once while the server is stopped; alice gets
# ALICE and her alias AL, bob BOB, when the field is new.
if add_user_field MAIL_NAME string 25; then
  "$BIN/larkuser" fieldaccess "$INST/Data" MAIL_NAME X >/dev/null
  "$BIN/larkuser" set "$INST/Data" alice MAIL_NAME ALICE >/dev/null 2>&1 || true
  "$BIN/larkuser" set "$INST/Data" bob MAIL_NAME BOB >/dev/null 2>&1 || true
fi
if add_user_field MAIL_ALIAS string 25; then
  "$BIN/larkuser" fieldaccess "$INST/Data" MAIL_ALIAS X >/dev/null
  "$BIN/larkuser" set "$INST/Data" alice MAIL_ALIAS AL >/dev/null 2>&1 || true
fi
# The mail log: the table Email in Forums/ (mode 0700, outside the document
# root: it holds private mail in clear), reached through the database alias
# Forums, which is added to aliases.conf only when it is missing.
mkdir -p "$INST/Forums"
chmod 700 "$INST/Forums"
ALIASES="$INST/aliases.conf"
if ! grep -qi '^FORUMS=' "$ALIASES" 2>/dev/null; then
  NEW_ALIASES="$(mktemp "$INST/.aliases.XXXXXX")"
  if grep -qi '^\[Aliases\]' "$ALIASES" 2>/dev/null; then
    awk -v line="FORUMS=PATH:$INST/Forums/" '{ print } tolower($0) == "[aliases]" { print line }' "$ALIASES" > "$NEW_ALIASES"
  else
    { [ -f "$ALIASES" ] && cat "$ALIASES"; printf '[Aliases]\nFORUMS=PATH:%s/Forums/\n' "$INST"; } > "$NEW_ALIASES"
  fi
  chmod 644 "$NEW_ALIASES"
  mv -f "$NEW_ALIASES" "$ALIASES"
fi
"$BIN/dbload" "$INST/Forums" "$SRC/plugins/forums/demo/email.txt" >/dev/null

# The database pages: the view tables in LarkDB/ with the demo's views, and
# the data tables in htdocs/database/ (the alias LarkData that the first
# Start adds), each table created and filled only when the instance lacks
# it. htdocs/database/ gets no access rule of its own, so the server never
# sends its files. The views' rules come with the view tables; the
# shutdown command needs DEMO's login.
NEW_VIEWS=0
[ -e "$INST/LarkDB/tables.sqlite" ] || NEW_VIEWS=1
# The plug-in's table description with the demo's rows put into its tables.
with_demo_views() {
  awk -F'\t' 'FNR == NR { if ($1 ~ /^TABLE /) { split($1, w, " "); t = w[2] }
                           else if ($1 == "ROW") rows[t] = rows[t] $0 "\n"; next }
               $1 ~ /^TABLE / { split($1, w, " "); t = w[2] }
               $1 == "END" { printf "%s", rows[t] }
               { print }' "$DEMO/tables/views.txt" "$SRC/plugins/larkdb/tables/larkdb.txt"
}
"$BIN/dbload" "$INST/LarkDB" <(with_demo_views) >/dev/null
# The guestbook's templates live in LarkDB/guestbook/, the folder of its
# three views alone: an instance whose guestbook pages still lie in LarkDB/
# itself (and are the installer's) gets its views moved there and loses
# those pages, so that no other template of LarkDB/ runs on its entries.
if [ -f "$INST/LarkDB/guestbook.htm" ] && grep -qxF "$MARKER" "$INST/LarkDB/guestbook.htm"; then
  sqlite3 "$INST/LarkDB/tables.sqlite" "UPDATE ldviews SET VTMPLPATH = 'LarkDB/guestbook'
    WHERE VNAME IN ('GUESTBOOK', 'GUEST_ADD', 'GUEST_EDIT') AND COALESCE(VTMPLPATH, '') = ''"
  for page in guestbook guestform added edited editform; do
    grep -qxF "$MARKER" "$INST/LarkDB/$page.htm" 2>/dev/null && rm -f "$INST/LarkDB/$page.htm"
  done
fi
"$BIN/dbload" "$INST/htdocs/database" "$DEMO/tables/data.txt" >/dev/null
apply_rules LARKDB "$NEW_VIEWS"

# The user profiles (/$PROFILE.): CITY, their own field ("I": given at
# registration), and BIRTHDAY ("W"), each added once like the kit pages'
# NICK ("W") and VISITS ("X") above; a field that exists keeps its letter
# and its values. The run that adds CITY also opens registration: the
# FIELDS rows LOGINNAME and PASSHASH "I", PASSTYPE and SECGROUPS "X"
# (`larkuser create` leaves FIELDS empty), and DEFAULT, the starting
# content of every registered user, joins the group USERS (made when
# missing) and gets the nick "newbie".
if add_user_field CITY string 30; then
  for row in CITY:I LOGINNAME:I PASSHASH:I PASSTYPE:X SECGROUPS:X; do
    "$BIN/larkuser" fieldaccess "$INST/Data" "${row%%:*}" "${row#*:}" >/dev/null
  done
  "$BIN/larkuser" group "$INST/Data" USERS >/dev/null 2>&1 || true
  "$BIN/larkuser" member "$INST/Data" DEFAULT USERS >/dev/null
  "$BIN/larkuser" set "$INST/Data" DEFAULT NICK newbie >/dev/null
fi
if add_user_field BIRTHDAY date; then
  "$BIN/larkuser" fieldaccess "$INST/Data" BIRTHDAY W >/dev/null
fi

# The file library's access rules (module FILELIB, the directory as the
# resource) and the message board's (module FORUMS, the conference as the
# resource), each added when the tables lack it (an instance made before
# them gets them too).
apply_rules FILELIB 0
apply_rules FORUMS 0
