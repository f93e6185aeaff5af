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
# message board's page templates), temp/, maps/,
# logs/, Data/ (the user tables, mode 0700), LarkDB/ (the database pages'
# view tables and templates) and htdocs/database/ (their data tables). A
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
# demo_page); users, passwords, rules, tables and other settings that exist
# are never changed, and a run with nothing to do changes no file.
set -euo pipefail
BIN="$(cd "$1" && pwd)"
SRC="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
INST="$2"
PORT="$3"

mkdir -p "$INST/htdocs/members" "$INST/htdocs/database" "$INST/LarkDB" "$INST/temp" "$INST/maps" "$INST/logs"
INST="$(cd "$INST" && pwd)"
chmod 700 "$INST/temp"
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
  cat > "$INST/HTTPSERV.INI" <<INI
[Network]
Address=127.0.0.1
Port=$PORT
MaxSockets=255
[Directories]
HomeDir=$INST/htdocs/
TempDir=$INST/temp/
MapsDir=$INST/maps/
LogsDir=$INST/logs/
UseDefaultDoc=0
DefaultDoc=$INST/default.html
[Log]
DoAccess=1
DoReferer=1
DoBrowser=1
[General]
StartServer=1
INI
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
if [ ! -f "$INST/MIME.INI" ]; then
  cat > "$INST/MIME.INI" <<'INI'
[MimeTypes]
txt=text/plain
zip=application/zip
css=text/css
gif=image/gif
jpg=image/jpeg
png=image/png
[DefaultTypes]
text/plain=1
INI
fi

# The pages. ".htm" and ".html" files are expanded by the page-script
# engine before they are sent. Every page carries the marker line, and the
# installer rewrites a page that carries it, so an instance gets the current
# pages; an operator who edits a page removes the line to keep the edit.
MARKER='<!-- demo page: scripts/install-demo.sh -->'

# The texts that earlier versions wrote before pages carried the marker. A
# page holding exactly one of them is the installer's own and is rewritten.
landed_home_1() {
  cat <<'HTML'
<html><head><title>Larkspire</title></head>
<body><h1>Larkspire</h1><p>The demo site's home page.</p></body></html>
HTML
}
landed_home_3() {
  cat <<'HTML'
<$define $site Larkspire demo>
<html><head><title><$site></title></head>
<body>
<h1><$site></h1>
<p>This page is a template: the page-script engine expanded it on its way to you.</p>
<h2>Built-in commands</h2>
<ul>
<$for $part server page-script-engine user-database>
<li><$part></li>
<$end>
</ul>
<$define $n 3>
<$increment $n 4>
<p>3 + 4 = <$n></p>
<h2>The server interface library</h2>
<p>Realm: <$HOSTAPI.REALMNAME></p>
<p>Your browser says it is: <$HOSTAPI.GETHEADER User-Agent></p>
<$if $HOSTAPI.HFIELD USER-AGENT curl><p>Hello, curl.</p><$end>
<h2>The server's own tokens</h2>
<p>Requests so far: <$RESOURCE 0>; bytes held by the server: <$RESOURCE -1>;
by the page-script engine: <$RESOURCE -3>.</p>
<p>A plug-in's page: <$RUN $TESTPAGE.demo></p>
<h2>Members</h2>
<p><a href="members/">The members' folder</a> needs a login: user DEMO, with the
password printed when the site was installed (also in demo-password.txt in the
instance folder).</p>
</body></html>
HTML
}
landed_home_2() {
  landed_home_3 | sed 's/<\$RUN \$TESTPAGE\.demo>/<$RUN $DEMO.page>/'
}
landed_members_1() {
  cat <<'HTML'
<html><head><title>Members</title></head>
<body><h1>Members</h1><p>Only logged-in members see this page.</p>
<p><a href="../">Back to the home page</a></p></body></html>
HTML
}
landed_default_1() {
  cat <<'HTML'
<html><head><title>Larkspire</title></head>
<body><h1>Larkspire</h1><p>This is the default document, sent for any page that is not there.</p></body></html>
HTML
}

# demo_page FILE [LANDED_TEXT_FUNCTION ...] < TEXT
# Writes TEXT to FILE (through a new file renamed over it) when FILE is
# missing, carries the marker line or holds exactly an earlier text; a page
# that already holds TEXT, or an operator's own page, is left alone.
DEMO_PAGE_SEQ=0
demo_page() {
  local file="$1"
  shift
  local new content=""
  # Read and written with shell built-ins: the installer writes some fifty
  # pages, and a process or two less for each is most of its time.
  IFS= read -r -d '' content || true
  while :; do
    DEMO_PAGE_SEQ=$((DEMO_PAGE_SEQ + 1))
    new="${file%/*}/.demo-page.$$.$DEMO_PAGE_SEQ"
    (set -C; umask 022; printf '%s' "$content" > "$new") 2>/dev/null && break
    [ -e "$new" ] || return 1
  done
  if [ -f "$file" ]; then
    local ours=0 landed
    if cmp -s "$new" "$file"; then
      rm -f "$new"
      return 0
    fi
    grep -qxF "$MARKER" "$file" && ours=1
    for landed in "$@"; do
      cmp -s "$file" <("$landed") && ours=1
    done
    if [ "$ours" != 1 ]; then
      rm -f "$new"
      return 0
    fi
  fi
  mv -f "$new" "$file"
}

demo_page "$INST/htdocs/index.html" landed_home_1 landed_home_2 landed_home_3 <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<$define $site Larkspire demo>
<html><head><meta charset="utf-8"><title><$site></title></head>
<body>
<h1><$site></h1>
<p>This page is a template: the page-script engine expanded it on its way to you.</p>
<h2>Built-in commands</h2>
<ul>
<$for $part server page-script-engine user-database>
<li><$part></li>
<$end>
</ul>
<$define $n 3>
<$increment $n 4>
<p>3 + 4 = <$n></p>
<h2>The server interface library</h2>
<p>Realm: <$HOSTAPI.REALMNAME></p>
<$if $HOSTAPI.HFIELD USER-AGENT curl><p>Hello, curl.</p><$end>
<h2>The board game</h2>
<p><a href="/$FLIPGAME.">Play the board game</a> against the computer.</p>
<h2>Database pages</h2>
<p>Five cities, pulled into this page by the database-page plug-in:</p>
<ul><$RUN $LARKDB.query.top5.CITIES></ul>
<ul>
<li><a href="/$LARKDB.query.list.CITIES">Every city</a>, in the order of their names</li>
<li><a href="/$LARKDB.query.list.CITIES.Rome">The cities from Rome on</a></li>
<li><a href="/$LARKDB.query.list.BIGCITIES.3000000">The cities of more than three million inhabitants</a></li>
<li><a href="/$LARKDB.query.city.CITYNAME.L~27Aquila">One city: L'Aquila</a></li>
<li><a href="/$LARKDB.query.country.COUNTRY.FR">France and its cities</a></li>
<li><a href="/$LARKDB.query.page.CITIES">The cities ten at a time</a></li>
<li><a href="/$LARKDB.query.groups.CITIES">The cities grouped by country</a></li>
<li><a href="/$LARKDB.query.report.REPORT.5000000">A report of SQL queries</a> (the cities above five million inhabitants)</li>
<li><a href="/$LARKDB.query.counter.COUNTER.DEMO">A counter</a> that goes up by one at each request</li>
<li><a href="/$LARKDB.!query.stats.STATS.CACHED">A cached counter</a>: the page is made once and then
served three times from the page cache, so its number goes up at every fourth request</li>
<li><a href="/$LARKDB.query.guestbook.GUESTBOOK">The guestbook</a> and
<a href="/$LARKDB.query.guestform.GUESTBOOK">its form</a>: the demo user signs it, and edits the entries
they own</li>
<li><a href="/$LARKDB.query.capitals.CITIES">The capitals</a>, through a filter the page sets</li>
</ul>
<form method="post" action="/$LARKDB.query.continent.CONTINENT">
<p>The countries of <select name="CONTINENT">
<option>Africa</option><option>Asia</option><option selected>Europe</option>
<option>North America</option><option>South America</option>
</select> <input type="submit" value="Show"></p>
</form>
<p>The database-page plug-in's memory figures: <a href="/$LARKDB.memory">/$LARKDB.memory</a>.</p>
<p>Its error page, for <a href="/$LARKDB.query.nosuch.CITIES">a template that does not exist</a>
and for <a href="/$LARKDB.query.list.NOSUCH">a view that does not exist</a>.</p>
<h2>System template functions</h2>
<p><a href="kit.html">Times, dates, words and units</a> from the library KIT, and
<a href="members/kit.html">your own page</a> (members only) with your name, nick
and visits.</p>
<h2>User profiles</h2>
<ul>
<li><a href="register.html">Register</a> as a user of this site.</li>
<li><a href="/$PROFILE.show">Your profile</a> (asks for your login): your record, your nickname and your password.</li>
<li><a href="/$PROFILE.list.LIST.10">The users</a>, ten to a page.</li>
<li><a href="/$PROFILE.who">Who is here</a>: the visitors the server knows.</li>
</ul>
<h2>The file library</h2>
<p><a href="/$FILELIB.dir">Browse the file library</a>: its libraries, their files, the new files
and a search; some libraries need a login (users alice, bob and carol, and admin,
whose passwords are in Data/board-passwords.txt of the instance folder).
<a href="/$FILELIB.dir.*.upload">Upload a file</a> into a library you may add to.</p>
<h2>The message board</h2>
<p><a href="/$FORUMS.conf">Read the message board</a>: its conferences, their
messages and threads, and a search. Some conferences need a login (the board's
users are listed in Data/board-passwords.txt of the instance folder).</p>
<h2>Members</h2>
<p><a href="members/">The members' folder</a> needs a login: user DEMO, with the
password printed when the site was installed (also in Data/demo-password.txt in
the instance folder).</p>
</body></html>
HTML
demo_page "$INST/htdocs/members/index.html" landed_members_1 <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Members</title></head>
<body><h1>Members</h1><p>Only logged-in members see this page.</p>
<p><a href="kit.html">Your own page</a></p>
<p><a href="../">Back to the home page</a></p></body></html>
HTML
demo_page "$INST/htdocs/kit.html" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>System template functions</title></head>
<body>
<h1><$if $KIT.morning>Good morning<$end><$if $KIT.afternoon>Good afternoon<$end><$if $KIT.evening>Good evening<$end><$if $KIT.night>Good night<$end></h1>
<p>Today is <$KIT.fdate <$KIT.date> DAY, Month Dth, YYYY>; the server's clock says <$KIT.ftime <$KIT.time>>.</p>
<h2>Words and units</h2>
<ul>
<li>The second word of "alpha beta gamma": <$KIT.word 2 alpha beta gamma></li>
<li>70 inches: <span id="feet"><$KIT.intoft 70></span>, or <$KIT.intomt 70> metres</li>
<li>150 pounds: <$KIT.lbtokg 150> kilograms</li>
<li>4 July 1976 is day number <$KIT.jdate 7/4/1976></li>
</ul>
<h2>Files</h2>
<p>A banner line chosen at random: <span id="banner"><$KIT.random <$KIT.homedir>banners.txt></span></p>
<p>A picture chosen at random: <img id="picture" src="img/<$KIT.rndfile <$KIT.homedir>img/*.gif>" alt="a picture"></p>
<p>This visit was added to temp/visits.log.<$KIT.log temp/visits.log kit.html day <$KIT.date> second <$KIT.time> from <$KIT.ip>\n></p>
<p><a href="members/kit.html">Your own page</a> (members only) &middot; <a href="./">Home</a></p>
</body></html>
HTML
# The nick is text the user typed (the profile's form writes it), and
# `field` gives it as it is stored: it is shown through `xstring`, which
# keeps letters and digits and writes every other byte as "~" and its hex.
demo_page "$INST/htdocs/members/kit.html" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<$KIT.incfield VISITS>
<html><head><title>Your page</title></head>
<body>
<h1>Hello, <span id="name"><$KIT.name></span></h1>
<p>Your nick: <span id="nick"><$KIT.xstring <$KIT.field NICK>></span></p>
<p>Your visits to this page: <span id="visits"><$KIT.field VISITS></span></p>
<p id="groups"><$if $KIT.ingroup USERS or ADMINS>As a member of USERS or ADMINS you may also post on the message board.<$else>You are in neither USERS nor ADMINS, so the message board's members' conferences stay closed to you.<$end></p>
<p>Today is <$KIT.fdate <$KIT.date> DAY, Month Dth, YYYY>.</p>
<p><a href="../kit.html">The functions' public page</a> &middot; <a href="./">Members</a> &middot; <a href="../">Home</a></p>
</body></html>
HTML
demo_page "$INST/default.html" landed_default_1 <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Larkspire</title></head>
<body><h1>Larkspire</h1><p>This is the default document, sent for any page that is not there.</p></body></html>
HTML

# The board game: its page template in flipgame/ of the program folder
# (where the plug-in's templates are found, without case), and the piece
# images and the blank cell in the document root, which the template's
# links and images reach through its <BASE HREF="/">.
mkdir -p "$INST/flipgame"
demo_page "$INST/flipgame/board.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Board game</title>
<style>
table.board { border-collapse: collapse; }
table.board td { padding: 0; width: 32px; height: 32px; }
table.board img { display: block; border: 0; }
a.move img { opacity: 0.6; }
</style></head>
<body>
<h1>Board game</h1>
<p>You play white, the computer black. Click a lighter cell to place
a piece there: every line of black pieces between it and one of yours turns
white. Then the computer answers.</p>
<table class="board">
<$while $nextrow><tr>
<$while $nextcol><td><$if $ismove><a class="move" href="$FLIPGAME.<$row><$col><$board>"><img src="blank.gif" width="32" height="32" alt="+"></a><$else><$if $isblank><img class="empty" src="blank.gif" width="32" height="32" alt=" "><$else><img class="piece <$if $iswhite>white<$else>black<$end>" src="<$piece>" width="32" height="32" alt="<$if $iswhite>W<$else>B<$end>"><$end><$end></td><$end>
</tr><$end>
</table>
<p>White (you): <span id="white"><$white></span>. Black (the computer): <span id="black"><$black></span>.
<$if $winning>You are ahead.<$end><$if $losing>The computer is ahead.<$end> Skill <span id="skill"><$skill></span>.</p>
<$if $crow><p id="cmove">The computer played row <$crow>, column <$ccol>.</p><$end>
<$if $gameover><p id="gameover">Game over: <$if $winning>you win.<$else><$if $losing>the computer wins.<$else>a draw.<$end><$end></p><$end>
<$if $canpass><p><$pass>Pass</A><$if $newgame> (the computer opens)<$end></p><$end>
<h2>New game</h2>
<form method="POST" action="/$FLIPGAME.">
<p>Your pieces: <select name="WHITE"><option>rvw.gif</option><option>rvr.gif</option><option>rvy.gif</option></select>
The computer's: <select name="BLACK"><option>rvb.gif</option><option>rvr.gif</option><option>rvy.gif</option></select>
<input type="hidden" name="DEFAULT" value="rvb.gif"></p>
<p>Skill: <select name="SKILL"><option value="1">1</option><option value="2">2</option><option value="3" selected>3</option><option value="4">4</option><option value="5">5</option></select>
<label><input type="checkbox" name="REVERSE" value="Y"> swap the starting pieces</label></p>
<p>To let the computer start, pass on the new board.</p>
<p><input type="submit" value="New game"></p>
</form>
<p><a href="index.html">Home</a></p>
</body></html>
HTML
# The message board: its page templates in forums/ of the program folder
# (found without case): the conference list, a page of messages and of
# search results, a message with its thread, and the form for a new
# message or a reply.
mkdir -p "$INST/forums"
demo_page "$INST/forums/conf.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Message board</title></head>
<body>
<h1>Message board</h1>
<table class="conferences">
<tr><th>Conference</th><th>Messages</th><th>New</th></tr>
<$while $LIST *><tr class="conf"><td><a href="/$FORUMS.List.<$NAME>.0.10"><span class="title"><$TITLE></span></a> (<span class="name"><$NAME></span>)</td><td class="total"><$TOTAL></td><td class="new"><$if $NEW>new: <$NEWTOTAL><$end></td></tr>
<$end>
</table>
<p><a href="/$FORUMS.List.MAIL.0.10">Your private mail</a> (MAIL) | <a href="/multipost.html">Post to several conferences</a></p>
<p><a href="/">Home</a></p>
</body></html>
HTML
forums_list_page() {
  cat <<HTML
<!-- demo page: scripts/install-demo.sh -->
<html><head><title><\$NAME>: $1</title></head>
<body>
<h1>$2</h1>
<table class="messages">
<tr><th>No.</th><th>Subject</th><th>From</th><th>To</th></tr>
<\$while \$LIST><tr class="msg"><td class="num"><\$NUM></td><td><\$MSG><span class="subj"><\$SUBJ></span></a><\$if \$ISREPLY> (reply)<\$end></td><td class="from"><\$FROMNAME></td><td class="to"><\$TONAME></td></tr>
<\$end>
</table>
<p><\$PREV>Previous page</a> | <\$NEXT>Next page</a></p>
<form method="POST" action="/\$FORUMS.List.<\$NAME>">
<p>Search <\$NAME>: <input name="KEY" value="<\$KEY>">
<label><input type="checkbox" name="SEARCHTEXT" value="N"> subjects and names only</label>
<input type="submit" value="Search"></p>
</form>
<p><a href="/\$FORUMS.post.<\$NAME>">New message</a> | <a href="/\$FORUMS.conf">Conferences</a></p>
</body></html>
HTML
}
forums_list_page messages '<$TITLE>' | demo_page "$INST/forums/list.htm"
forums_list_page search 'Messages of <$TITLE> with &quot;<$KEY>&quot;' | demo_page "$INST/forums/search.htm"
demo_page "$INST/forums/read.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title><$NAME>: <$SUBJ></title></head>
<body>
<h1 class="subj"><$SUBJ></h1>
<p>Message <span class="num"><$NUM></span> of <$NAME>, from <span class="from"><$FROM></span>
to <span class="to"><$TO></span>, <$DAY>.<$if $FILE> Attached file: <span class="file"><$FILE></span>.<$end></p>
<$if $ISREPLY><p class="thread"><$TOP>Start of the thread</a> | <$ORIG>The message it answers</a></p><$end>
<pre class="text"><$while $TEXT><$LINE strip>
<$end></pre>
<h2>The thread from here</h2>
<ul class="replies">
<$while $REPLIES><li><$MSG><span class="subj"><$SUBJ></span></a> from <span class="from"><$FROMNAME></span></li>
<$end></ul>
<p><$if $PREV><$PREV>Previous</a> | <$end><$if $NEXT><$NEXT>Next</a> | <$end><a class="reply" href="/$FORUMS.post.<$NAME>.post.<$NUM>">Reply</a>
<$if $ISOWNER>| <a class="edit" href="/$FORUMS.read.<$NAME>.<$NUM>.edit">Edit</a> | <a class="delete" href="/$FORUMS.delete.<$NAME>.<$NUM>">Delete</a>
<$else><$if $ISADMIN>| <a class="edit" href="/$FORUMS.read.<$NAME>.<$NUM>.edit">Edit</a> | <a class="delete" href="/$FORUMS.delete.<$NAME>.<$NUM>">Delete</a>
<$end><$end>
| <a href="/$FORUMS.List.<$NAME>.0.10">List</a> | <a href="/$FORUMS.conf">Conferences</a></p>
<$if $NEW><p class="new">There are new messages in <$NAME> from number <$NEWMSG> on.</p><$end>
</body></html>
HTML
demo_page "$INST/forums/post.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title><$NAME>: new message</title></head>
<body>
<$if $SUBJ><h1>Reply in <$NAME></h1>
<p>To message <span class="num"><$NUM></span> from <span class="from"><$FROMNAME></span>:</p>
<blockquote class="quoted"><$while $TEXT><$LINE strip><br>
<$end></blockquote><$else><h1>New message in <$NAME></h1><$end>
<form method="POST" action="/$FORUMS.post.<$UID>.<$FORM>">
<input type="hidden" name="CONF" value="<$NAME>">
<input type="hidden" name="EDIT" value="0">
<input type="hidden" name="BACKTO" value="0">
<input type="hidden" name="RETURN" value="">
<p>From: <input name="FROM"> To: <input name="TO" value="<$FROM>"></p>
<p>Subject: <input name="SUBJ" value="<$SUBJ>" size="40" maxlength="40"></p>
<p><textarea name="TEXT" rows="10" cols="70"></textarea></p>
<p>Line width: <select name="WRAP"><option>60</option><option selected>77</option><option>80</option></select>
Phone (optional, shown above the text): <input name="PHONE" size="15"></p>
<p><input type="submit" value="Send"></p>
</form>
<p><a href="/$FORUMS.List.<$NAME>.0.10">Back to the list</a></p>
</body></html>
HTML
# The form that replaces a message (its owner's, or any for a moderator),
# shown as a read page of the message (the reply form's $SUBJ would add
# "Re: "): the message's own number as EDIT, and every field the message
# keeps (sender, recipient, subject, text) filled in, so that a form sent
# as it comes changes nothing.
demo_page "$INST/forums/edit.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title><$NAME>: edit message <$NUM></title></head>
<body>
<h1>Edit message <span class="num"><$NUM></span> of <$NAME></h1>
<form method="POST" action="/$FORUMS.post.0.read">
<input type="hidden" name="CONF" value="<$NAME>">
<input type="hidden" name="EDIT" value="<$NUM>">
<p>From: <input name="FROM" value="<$FROMNAME>"> To: <input name="TO" value="<$TONAME>"></p>
<p>Subject: <input name="SUBJ" value="<$SUBJ>" size="40" maxlength="40"></p>
<p><textarea name="TEXT" rows="10" cols="70"><$while $TEXT><$LINE>
<$end></textarea></p>
<p><input type="submit" value="Save"></p>
</form>
<p><a href="/$FORUMS.read.<$NAME>.<$NUM>">Back to the message</a></p>
</body></html>
HTML
# One text for several conferences: a line naming a conference, a subject
# line, then the message, for each of them.
demo_page "$INST/htdocs/multipost.html" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Post to several conferences</title></head>
<body>
<h1>Post to several conferences</h1>
<form method="POST" action="/$FORUMS.multipost">
<p>From: <input name="FROM"> To: <input name="TO" value="All"></p>
<p>Each message: a line with the conference's name, a line with the subject, then its text.</p>
<p><textarea name="TEXT" rows="16" cols="70">GENERAL
Subject of the first message
Its text.
</textarea></p>
<p><input type="submit" value="Send"></p>
</form>
<p><a href="/$FORUMS.conf">Conferences</a></p>
</body></html>
HTML
# The page a form's RETURN=thanks.htm shows after the post.
demo_page "$INST/forums/thanks.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Thank you</title></head>
<body>
<h1>Thank you</h1>
<p class="thanks">Your message was posted.</p>
<p><a href="/$FORUMS.conf">Conferences</a></p>
</body></html>
HTML
# The signature administrators add with SIGNATURE=sig.txt (signature files
# are read from forums/ only); an operator's own file stays.
if [ ! -e "$INST/forums/SIG.TXT" ]; then
  printf '%s\n' '-- ' 'The Larkspire board administrators' > "$INST/forums/SIG.TXT"
fi

# demo_image NAME BASE64: writes htdocs/NAME (through a new file renamed
# into place) when the instance lacks it.
demo_image() {
  [ -f "$INST/htdocs/$1" ] && return 0
  local new
  new="$(mktemp "$INST/htdocs/.demo-image.XXXXXX")"
  printf '%s' "$2" | base64 -d > "$new"
  chmod 644 "$new"
  mv -f "$new" "$INST/htdocs/$1"
}
demo_image rvw.gif R0lGODlhIAAgAIEAAACAQABQKP///ygoKCwAAAAAIAAgAAACiYSPqXvBD5GLdE04ss7xLi2EovZ4SCamKqeYBqrGISspsCzThnnj+VA7+YYCYENIHBoBnkFSeXw5nzjWZUqt7g7YbMx49WqZXHFu+zJ/0YCuusjuma3I97L5nkXL6iX55Pak4yJHpPOXUFjlx5YY+MXYaFNIwuAyuXHYUsEZ1MkZECo6SlpqSloAADs=
demo_image rvb.gif R0lGODlhIAAgAIEAAACAQABQKAAAACgoKCwAAAAAIAAgAAACiYSPqXvBD5GLdE04ss7xLi2EovZ4SCamKqeYBqrGISspsCzThnnj+VA7+YYCYENIHBoBnkFSeXw5nzjWZUqt7g7YbMx49WqZXHFu+zJ/0YCuusjuma3I97L5nkXL6iX55Pak4yJHpPOXUFjlx5YY+MXYaFNIwuAyuXHYUsEZ1MkZECo6SlpqSloAADs=
demo_image rvr.gif R0lGODlhIAAgAIEAAACAQABQKMgeHigoKCwAAAAAIAAgAAACiYSPqXvBD5GLdE04ss7xLi2EovZ4SCamKqeYBqrGISspsCzThnnj+VA7+YYCYENIHBoBnkFSeXw5nzjWZUqt7g7YbMx49WqZXHFu+zJ/0YCuusjuma3I97L5nkXL6iX55Pak4yJHpPOXUFjlx5YY+MXYaFNIwuAyuXHYUsEZ1MkZECo6SlpqSloAADs=
demo_image rvy.gif R0lGODlhIAAgAIEAAACAQABQKPDIFCgoKCwAAAAAIAAgAAACiYSPqXvBD5GLdE04ss7xLi2EovZ4SCamKqeYBqrGISspsCzThnnj+VA7+YYCYENIHBoBnkFSeXw5nzjWZUqt7g7YbMx49WqZXHFu+zJ/0YCuusjuma3I97L5nkXL6iX55Pak4yJHpPOXUFjlx5YY+MXYaFNIwuAyuXHYUsEZ1MkZECo6SlpqSloAADs=
demo_image blank.gif R0lGODlhIAAgAIEAAACAQABQKACAQCgoKCwAAAAAIAAgAAACQ4SPqXvBD5GLdM2Kzc118+h9TyhaJUWekgqlLOCysTqfdXmL+bdzffbDBDsvxhBVNCUTR9CS+VxFNVNN4IrNarfcbAEAOw==

# The kit page's banner lines (`random` runs a line as page script, so only
# the operator writes this file) and the pictures its `rndfile` chooses from.
if [ ! -f "$INST/htdocs/banners.txt" ]; then
  new="$(mktemp "$INST/htdocs/.demo-banners.XXXXXX")"
  cat > "$new" <<'TEXT'
Welcome to Larkspire, a plug-in web server.
Pages are templates: the server fills them in on the way to you.
Every page view picks one of these lines at random.
TEXT
  chmod 644 "$new"
  mv -f "$new" "$INST/htdocs/banners.txt"
fi
mkdir -p "$INST/htdocs/img"
for colour in white:rvw black:rvb red:rvr yellow:rvy; do
  [ -f "$INST/htdocs/img/${colour%%:*}.gif" ] || cp "$INST/htdocs/${colour#*:}.gif" "$INST/htdocs/img/${colour%%:*}.gif"
done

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
if [ "$NEW_TABLES" = 1 ]; then
  "$BIN/larkuser" rule "$INST/Data" --dir "$INST/htdocs" >/dev/null
  "$BIN/larkuser" rule "$INST/Data" --dir "$INST/htdocs/members" --enforce Y --user DEMO >/dev/null
fi
# Every folder the demo's pages link into has its rule: the kit page's
# pictures in img/ are everyone's (added when the instance lacks it, since a
# folder without a rule answers 401).
"$BIN/larkuser" rule "$INST/Data" --dir "$INST/htdocs/img" --if-missing >/dev/null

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
LARKDB_SRC="$SRC/plugins/larkdb"
NEW_VIEWS=0
[ -e "$INST/LarkDB/tables.sqlite" ] || NEW_VIEWS=1
# The plug-in's table description with the demo's rows put into its tables.
with_demo_views() {
  awk -F'\t' 'FNR == NR { if ($1 ~ /^TABLE /) { split($1, w, " "); t = w[2] }
                           else if ($1 == "ROW") rows[t] = rows[t] $0 "\n"; next }
               $1 ~ /^TABLE / { split($1, w, " "); t = w[2] }
               $1 == "END" { printf "%s", rows[t] }
               { print }' "$LARKDB_SRC/demo/views.txt" "$LARKDB_SRC/tables/larkdb.txt"
}
"$BIN/dbload" "$INST/LarkDB" <(with_demo_views) >/dev/null
"$BIN/dbload" "$INST/htdocs/database" "$LARKDB_SRC/demo/data.txt" >/dev/null
if [ "$NEW_VIEWS" = 1 ]; then
  for view in CITIES CITYNAME BIGCITIES COUNTRY CONTINENT REPORT COUNTER STATS GUESTBOOK; do
    "$BIN/larkuser" rule "$INST/Data" LARKDB "$view" QUERY --ip I >/dev/null
  done
  # Everybody reads the guestbook, only DEMO writes to it (so the demo
  # stores no stranger's HTML), and the edit view's rule names a group
  # nobody has: every user edits only the entries they own.
  "$BIN/larkuser" rule "$INST/Data" LARKDB GUEST_ADD QUERY --ip I --enforce Y --user DEMO >/dev/null
  "$BIN/larkuser" rule "$INST/Data" LARKDB GUEST_EDIT QUERY --ip I --enforce Y --group NOBODY >/dev/null
  "$BIN/larkuser" rule "$INST/Data" LARKDB SHUTDOWN SHUTDOWN --enforce Y --user DEMO >/dev/null
fi
demo_page "$INST/LarkDB/debug.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Database page error</title></head>
<body><h1>The page could not be made</h1>
<p><$ERROR 1></p>
<p><$ERROR 2></p>
<p>The database engine's last error: <$ERRORINFO></p>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# html_columns: the template on standard input with each @HTML(COLUMN)@
# written as an SQL expression of the column's text with "&", "<", ">", '"'
# and "'" as entities, so that $SQL gives visitors' text ready to show. (A
# tag ends at ">" and $SQL reads "&lt;" as "<", hence char() and the
# entities written in two parts.)
html_columns() {
  sed -E "s/@HTML\(([A-Z_]+)\)@/replace(replace(replace(replace(replace(\1, '\&', '\&'||'amp;'), char(60), '\&'||'lt;'), char(62), '\&'||'gt;'), char(34), '\&'||'quot;'), char(39), '\&'||'#39;')/g"
}
# The demo's page templates. A template in LarkDB/ itself only reads: it
# never uses $HITCOUNT, $INSERTREC, $MODIFYREC, $DELETEREC or an $SQL that
# is not a SELECT (a test checks this).
demo_page "$INST/LarkDB/list.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Cities</title></head>
<body><h1>Cities</h1>
<table>
<tr><th>City</th><th>Country</th><th>Inhabitants</th></tr>
<$while $FOUND>
<tr><td><a href="/$LARKDB.query.city.CITYNAME.<$XFIELD NAME>"><$FIELD NAME></a></td><td><$FIELD COUNTRY></td><td><$FIELD POP></td></tr>
<$NEXTREC>
<$end>
</table>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
demo_page "$INST/LarkDB/city.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>City</title></head>
<body>
<$if $FOUND>
<h1><$FIELD NAME></h1>
<table>
<$BEGFIELDS>
<$while $NEXTFIELD>
<tr><th><$FIELDNAME></th><td><$FIELD <$FIELDNAME>></td></tr>
<$end>
</table>
<$BEGMEMOTEXT NOTES>
<div id="notes">
<$while $MOREMEMO><$MEMOLINE 72>
<$end>
</div>
<$ENDMEMOTEXT>
<$else>
<h1>No such city</h1>
<$end>
<p><a href="/$LARKDB.query.list.CITIES">Every city</a></p>
</body></html>
HTML
demo_page "$INST/LarkDB/country.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Country</title></head>
<body>
<$if $FOUND>
<h1><$FIELD NAME></h1>
<p>Continent: <$FIELD CONTINENT></p>
<ul>
<$while $FOUND C>
<li><a href="/$LARKDB.query.city.CITYNAME.<$XFIELD C.NAME>"><$FIELD C.NAME></a></li>
<$NEXTREC C>
<$end>
</ul>
<$else>
<h1>No such country</h1>
<$end>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
demo_page "$INST/LarkDB/continent.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Continent</title></head>
<body>
<$if $FOUND>
<h1><$FIELD CONTINENT></h1>
<ul>
<$while $FOUND>
<li><a href="/$LARKDB.query.country.COUNTRY.<$XFIELD CODE>"><$FIELD NAME></a></li>
<$NEXTREC>
<$end>
</ul>
<$else>
<h1>No country</h1>
<$end>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
demo_page "$INST/LarkDB/top5.htm" <<'HTML'
<$if $hidden_marker>
<!-- demo page: scripts/install-demo.sh -->
<$end><$repeat 5><$if $FOUND><li><a href="/$LARKDB.query.city.CITYNAME.<$XFIELD NAME>"><$FIELD NAME></a></li>
<$NEXTREC><$end><$end>
HTML
# Ten cities a page: the count first (before $SETPAGE makes the page the
# cursor's range), then the page and the links to its neighbours.
demo_page "$INST/LarkDB/page.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Cities, ten at a time</title></head>
<body><h1>Cities, ten at a time</h1>
<p><span id="count"><$ACTIVECOUNT></span> cities in all.</p>
<$SETPAGE 10>
<table>
<tr><th>City</th><th>Country</th><th>Inhabitants</th></tr>
<$while $FOUND>
<tr><td><a class="city" href="/$LARKDB.query.city.CITYNAME.<$XFIELD NAME>"><$FIELD NAME></a></td><td><$FIELD COUNTRY></td><td><$FIELD POP></td></tr>
<$NEXTREC>
<$end>
</table>
<p><a id="first" href="/$LARKDB.query.page.CITIES.<$FIRSTPGKEY>">First page</a>
| <a id="prev" href="/$LARKDB.query.page.CITIES.<$PREVPGKEY>">Previous page</a>
| <a id="next" href="/$LARKDB.query.page.CITIES.<$NEXTPGKEY>">Next page</a>
| <a id="last" href="/$LARKDB.query.page.CITIES.<$LASTPGKEY>">Last page</a></p>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# The cities grouped by country: the country of a group's first record,
# then $NEXTUNIQUE moves to the next group and counts the one passed.
demo_page "$INST/LarkDB/groups.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Cities by country</title></head>
<body><h1>Cities by country</h1>
<$SETINDEX BYCOUNTRY><$SETBEG><$NEXTREC>
<table>
<tr><th>Country</th><th>Cities</th></tr>
<$while $FOUND>
<tr><td><$FIELD COUNTRY></td><td><$NEXTUNIQUE 1><$UNIQUECOUNT></td></tr>
<$end>
</table>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# SQL queries; request values reach them only as bound parameters ("?1").
# The heading shows the limit as the query read it (digits, else "?"),
# never the request's text.
demo_page "$INST/LarkDB/report.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Report</title></head>
<body><h1>Countries per continent</h1>
<$SQL BYCONT SELECT CONTINENT, COUNT(*) AS N FROM COUNTRIES GROUP BY CONTINENT ORDER BY CONTINENT>
<$SELECT BYCONT>
<table id="continents">
<$while $FOUND>
<tr><td><$FIELD CONTINENT></td><td><$FIELD N></td></tr>
<$NEXTREC>
<$end>
</table>
<$SQL LIMIT SELECT CASE WHEN ?1 GLOB '[0-9]*' AND NOT ?1 GLOB '*[^0-9]*' THEN ?1 ELSE '?' END AS N>
<h2>Cities above <$FIELD LIMIT.N> inhabitants</h2>
<$SQL BIG SELECT NAME, POP FROM CITIES WHERE POP &gt; ?1 ORDER BY POP DESC>
<$SELECT BIG>
<table id="big">
<$while $FOUND>
<tr><td class="city"><$FIELD NAME></td><td><$FIELD POP></td></tr>
<$NEXTREC>
<$end>
</table>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# The capitals, through a filter the template sets.
demo_page "$INST/LarkDB/capitals.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Capitals</title></head>
<body><h1>Capitals</h1>
<$SETFILTER CAPITAL = TRUE><$NEXTREC>
<p>Filter: <$SHOWFILTER></p>
<ul>
<$while $FOUND>
<li class="city"><$FIELD NAME> (<$FIELD COUNTRY>)</li>
<$NEXTREC>
<$end>
</ul>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# A template that writes lives in a folder of its own (the view COUNTER's
# VTMPLPATH), never in LarkDB/ itself.
mkdir -p "$INST/LarkDB/counter"
demo_page "$INST/LarkDB/counter/counter.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Counter</title></head>
<body><h1>Counter <$FIELD NAME></h1>
<$HITCOUNT HITS>
<p>This page was asked for <span id="hits"><$FIELD HITS></span> times.</p>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML
# The guestbook. Its entries are written by the commands "add" and "edit"
# (the views GUEST_ADD and GUEST_EDIT), not by the templates, which only
# read. The form's hidden ID is the next free one. What visitors wrote
# (names, messages, owners' names) is read through $SQL with its markup
# written as entities (html_columns), never printed as it is stored.
html_columns <<'HTML' | demo_page "$INST/LarkDB/guestbook.htm"
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Guestbook</title>
<style>.message, #message { white-space: pre-wrap; }</style></head>
<body><h1>Guestbook</h1>
<$SQL G SELECT ID, @HTML(NAME)@ AS NAME, @HTML(MESSAGE)@ AS MESSAGE, @HTML(LARKDB_OWNER_NAME)@ AS OWNER, LARKDB_OWNER_IP AS ADDRESS, LARKDB_DATE_CREATED AS DAY, LARKDB_TIME_CREATED AS SECOND FROM GUESTBOOK WHERE ID &gt;= CAST(?1 AS INTEGER) ORDER BY ID>
<$while $FOUND G>
<div class="entry" id="entry-<$FIELD G.ID>">
<h2 class="name"><$FIELD G.NAME></h2>
<div class="message"><$FIELD G.MESSAGE></div>
<p>Signed by <span class="owner"><$FIELD G.OWNER></span> from <$FIELD G.ADDRESS>
(day <$FIELD G.DAY>, second <$FIELD G.SECOND>).
<a href="/$LARKDB.query.editform.GUESTBOOK.<$FIELD G.ID>">Edit</a></p>
</div>
<$NEXTREC G>
<$end>
<p><a href="/$LARKDB.query.guestform.GUESTBOOK">Sign the guestbook</a> |
<a href="/">Back to the home page</a></p>
</body></html>
HTML
demo_page "$INST/LarkDB/guestform.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Sign the guestbook</title></head>
<body><h1>Sign the guestbook</h1>
<$SQL N SELECT COALESCE(MAX(ID),0)+1 AS NEXTID FROM GUESTBOOK>
<form method="post" action="/$LARKDB.add.added.GUEST_ADD">
<input type="hidden" name="ID" value="<$FIELD N.NEXTID>">
<p>Name: <input name="NAME" size="40" maxlength="40"></p>
<p>Message:<br><textarea name="MESSAGE" rows="5" cols="60"></textarea></p>
<p><input type="submit" value="Sign"> (as the demo user: the browser asks for the login)</p>
</form>
<p><a href="/$LARKDB.query.guestbook.GUESTBOOK">The guestbook</a></p>
</body></html>
HTML
html_columns <<'HTML' | demo_page "$INST/LarkDB/added.htm"
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Guestbook entry added</title>
<style>.message, #message { white-space: pre-wrap; }</style></head>
<body>
<$SQL E SELECT @HTML(NAME)@ AS NAME, @HTML(MESSAGE)@ AS MESSAGE, @HTML(LARKDB_OWNER_NAME)@ AS OWNER FROM GUESTBOOK WHERE ID = CAST(:ID AS INTEGER)>
<h1>Entry <span id="id"><$FIELD ID></span> added</h1>
<table>
<tr><th>Name</th><td id="name"><$FIELD E.NAME></td></tr>
<tr><th>Message</th><td id="message"><$FIELD E.MESSAGE></td></tr>
<tr><th>Owner</th><td id="owner"><$FIELD E.OWNER></td></tr>
<tr><th>Address</th><td id="address"><$FIELD LARKDB_OWNER_IP></td></tr>
<tr><th>Created</th><td id="created"><$FIELD LARKDB_DATE_CREATED> <$FIELD LARKDB_TIME_CREATED></td></tr>
<tr><th>Updated</th><td id="updated"><$FIELD LARKDB_DATE_UPDATED> <$FIELD LARKDB_TIME_UPDATED></td></tr>
</table>
<p>Dates are day numbers, times seconds after midnight.</p>
<p><a href="/$LARKDB.query.guestbook.GUESTBOOK">The guestbook</a></p>
</body></html>
HTML
html_columns <<'HTML' | demo_page "$INST/LarkDB/editform.htm"
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Edit a guestbook entry</title></head>
<body>
<$SQL E SELECT ID, @HTML(NAME)@ AS NAME, @HTML(MESSAGE)@ AS MESSAGE FROM GUESTBOOK WHERE ID &gt;= CAST(?1 AS INTEGER) ORDER BY ID LIMIT 1>
<$if $FOUND E>
<h1>Edit entry <$FIELD E.ID></h1>
<form method="post" action="/$LARKDB.edit.edited.GUEST_EDIT">
<input type="hidden" name="LARKDB_KEY" value="<$FIELD E.ID>">
<p>Name: <input name="NAME" size="40" maxlength="40" value="<$FIELD E.NAME>"></p>
<p>Message:<br><textarea name="MESSAGE" rows="5" cols="60"><$FIELD E.MESSAGE></textarea></p>
<p>An empty name keeps the entry's name; an empty message empties it.
Only the entry's owner may change it.</p>
<p><input type="submit" value="Change"></p>
</form>
<$else>
<h1>No such entry</h1>
<$end>
<p><a href="/$LARKDB.query.guestbook.GUESTBOOK">The guestbook</a></p>
</body></html>
HTML
html_columns <<'HTML' | demo_page "$INST/LarkDB/edited.htm"
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Guestbook entry changed</title>
<style>.message, #message { white-space: pre-wrap; }</style></head>
<body>
<$SQL E SELECT @HTML(NAME)@ AS NAME, @HTML(MESSAGE)@ AS MESSAGE, @HTML(LARKDB_OWNER_NAME)@ AS OWNER FROM GUESTBOOK WHERE ID = CAST(:LARKDB_KEY AS INTEGER)>
<h1>Entry <span id="id"><$FIELD ID></span> changed</h1>
<table>
<tr><th>Name</th><td id="name"><$FIELD E.NAME></td></tr>
<tr><th>Message</th><td id="message"><$FIELD E.MESSAGE></td></tr>
<tr><th>Owner</th><td id="owner"><$FIELD E.OWNER></td></tr>
<tr><th>Created</th><td id="created"><$FIELD LARKDB_DATE_CREATED> <$FIELD LARKDB_TIME_CREATED></td></tr>
<tr><th>Updated</th><td id="updated"><$FIELD LARKDB_DATE_UPDATED> <$FIELD LARKDB_TIME_UPDATED></td></tr>
</table>
<p><a href="/$LARKDB.query.guestbook.GUESTBOOK">The guestbook</a></p>
</body></html>
HTML

# The cached counter: made with one more hit, then sent three times from
# the page cache as it was.
mkdir -p "$INST/LarkDB/stats"
demo_page "$INST/LarkDB/stats/stats.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><meta charset="utf-8"><title>Cached counter</title></head>
<body><h1>Cached counter</h1>
<$HITCOUNT HITS><$CACHE 3>
<p>This page was made <span id="hits"><$FIELD HITS></span> times; each copy is sent
three more times from the page cache before it is made again.</p>
<p><a href="/">Back to the home page</a></p>
</body></html>
HTML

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

# The profiles' templates in profile/ of the program folder (found there
# without case), and the registration page in the document root.
mkdir -p "$INST/profile"
demo_page "$INST/profile/show.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Your profile</title></head>
<body>
<h1>Your profile</h1>
<table id="record">
<tr><th>Login name</th><td id="login"><$FIELD LOGINNAME></td></tr>
<tr><th>Nickname</th><td id="nick"><$FIELD NICK></td></tr>
<tr><th>City</th><td id="city"><$FIELD CITY></td></tr>
<tr><th>Birthday (day number)</th><td id="birthday"><$FIELD BIRTHDAY></td></tr>
<tr><th>Visits</th><td id="visits"><$FIELD VISITS></td></tr>
</table>
<h2>Change your record</h2>
<form method="POST" action="/$PROFILE.post" id="update">
<p><label>Nickname <input name="NICK" value="<$FIELD NICK>" maxlength="31"></label></p>
<p><label>Birthday (m/d/yyyy) <input name="BIRTHDAY"></label></p>
<p><input type="submit" value="Save"></p>
</form>
<h2>Change your password</h2>
<form method="POST" action="/$PROFILE.password" id="password">
<p><label>Old password <input type="password" name="OLDPASSWORD"></label></p>
<p><label>New password <input type="password" name="PASSHASH"></label></p>
<p><label>New password again <input type="password" name="VERIFY"></label></p>
<p><input type="submit" value="Change the password"></p>
</form>
<p><a href="/$PROFILE.list.LIST.10">The users</a> | <a href="/$PROFILE.who">Who is here</a> | <a href="index.html">Home</a></p>
</body></html>
HTML
demo_page "$INST/profile/card.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Card</title></head>
<body><p class="card"><b><$FIELD LOGINNAME></b>, known as <i><$FIELD NICK></i>, from <$FIELD CITY>.</p>
<p><a href="/$PROFILE.show">The whole record</a></p></body></html>
HTML
demo_page "$INST/profile/list.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Users</title></head>
<body>
<h1>Users</h1>
<table id="users">
<tr><th>Login name</th><th>Nickname</th><th>City</th></tr>
<$while $LIST><$COUNT><tr class="user"><td class="login"><$PFIELD LOGINNAME></td><td class="nick"><$PFIELD NICK></td><td class="city"><$PFIELD CITY></td></tr>
<$end></table>
<$if $MORE><form method="POST" action="/$PROFILE.list" id="next">
<input type="hidden" name="LOGINNAME" value="<$PFIELD LOGINNAME>">
<input type="hidden" name="RANGE" value="<$RANGE>">
<input type="submit" value="Next page">
</form><$end>
<p><a href="/$PROFILE.show">Your profile</a> | <a href="/$PROFILE.who">Who is here</a> | <a href="index.html">Home</a></p>
</body></html>
HTML
demo_page "$INST/profile/who.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Who is here</title></head>
<body>
<h1>Who is here</h1>
<p>Visitors without a login: <span id="anon"><$ANON></span>. Visitors with one: <span id="known"><$KNOWN></span>.</p>
<table id="who">
<tr><th>Address</th><th>Login name</th><th>Nickname</th></tr>
<$while $LIST><tr class="visitor"><td class="address"><$ADDRESS></td><td class="login"><$PFIELD LOGINNAME></td><td class="nick"><$PFIELD NICK></td></tr>
<$end></table>
<p><a href="/$PROFILE.list.LIST.10">The users</a> | <a href="index.html">Home</a></p>
</body></html>
HTML
demo_page "$INST/profile/whoall.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Every visitor</title></head>
<body>
<h1>Every visitor</h1>
<p>Every address the server knows, with the user's record where the visitor logged in as a user.</p>
<table id="who">
<tr><th>Address</th><th>Login name</th><th>Nickname</th></tr>
<$while $LISTALL><tr class="visitor"><td class="address"><$ADDRESS></td><td class="login"><$PFIELD LOGINNAME></td><td class="nick"><$PFIELD NICK></td></tr>
<$end></table>
<p><a href="/$PROFILE.who">Who is here</a> | <a href="index.html">Home</a></p>
</body></html>
HTML
demo_page "$INST/profile/error.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><BASE HREF="/"><title>Profile</title></head>
<body>
<h1>Profile</h1>
<p id="error"><$ERROR></p>
<$switch $ERROR>
<$case NOT_FOUND><p>There is no such user, or no user at or after the name you gave.</p>
<$case PASSWORD><p>The two new passwords differ, the new one is empty, or the old password is wrong.</p>
<$case MISSING><p>A registration needs a login name (1 to 31 characters without blanks or ":") and a password.</p>
<$case DUPLICATE><p>That login name is taken: choose another.</p>
<$end>
<p><a href="register.html">Register</a> | <a href="/$PROFILE.list.LIST.10">The users</a> | <a href="index.html">Home</a></p>
</body></html>
HTML
demo_page "$INST/htdocs/register.html" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Register</title></head>
<body>
<h1>Register</h1>
<form method="POST" action="/$PROFILE.new" id="register">
<p><label>Login name <input name="LOGINNAME" maxlength="31"></label></p>
<p><label>Password <input type="password" name="PASSHASH" maxlength="79"></label></p>
<p><label>Password again <input type="password" name="VERIFY" maxlength="79"></label></p>
<p><label>Nickname <input name="NICK" maxlength="31"></label></p>
<p><label>City <input name="CITY" maxlength="30"></label></p>
<p><input type="submit" value="Register"></p>
</form>
<p><a href="index.html">Home</a></p>
</body></html>
HTML

# The file library's access rules (module FILELIB, the directory as the
# resource), each added only when the tables lack it (an instance made
# before the file library gets them too): administrators (ADMINS) manage
# every directory; everyone reads GAMES, UPLOADS and DOCS, USERS read UTILS
# and add to UPLOADS, only administrators add to DOCS; PRIVATE has no rule,
# so only administrators see it.
filelib_rule() {
  "$BIN/larkuser" rule "$INST/Data" FILELIB "$@" --if-missing >/dev/null
}
filelib_rule ADMINISTRATOR --enforce Y --group ADMINS
filelib_rule GAMES READ --enforce N
filelib_rule UTILS READ --enforce Y --group USERS
filelib_rule UPLOADS READ --enforce N
filelib_rule UPLOADS WRITE --enforce Y --group USERS
filelib_rule DOCS READ --enforce N
filelib_rule DOCS WRITE --enforce Y --group ADMINS

# The file library's page templates in filelib/ of the program folder
# (found without case): the directories, a directory's files, the new
# files, the search, the password page of a protected file and the
# administrators' page. Each file of a list is one line (class "file").
mkdir -p "$INST/filelib"
demo_page "$INST/filelib/dir.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>File library</title></head>
<body>
<h1>File library</h1>
<table>
<tr><th>Library</th><th>Title</th><th>Files</th></tr>
<$while $LIST *><tr class="dir"><td class="name"><a href="/$FILELIB.files.<$NAME>.*.20"><$NAME></a></td><td class="title"><$TITLE></td><td class="total"><$TOTAL></td></tr>
<$end></table>
<p><a href="/$FILELIB.new.30.0.0.20">Files of the last 30 days</a> | <a href="/$FILELIB.search">Search</a> | <a href="/">Home</a></p>
</body></html>
HTML
demo_page "$INST/filelib/files.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>File library: <$DIR></title></head>
<body>
<h1><$TITLE></h1>
<p>Library <span id="dir"><$DIR></span>: <span id="total"><$TOTAL></span> files.</p>
<table>
<tr><th>Name</th><th>KB</th><th>Date</th><th>Description</th><th>Downloads</th></tr>
<$while $LIST><tr class="file" data-long="<$LONG>"><td class="name"><a href="/$FILELIB.send.<$DIR>.<$NAME>"><$NAME></a></td><td class="size"><$SIZE></td><td class="date" title="day <$DATE>"><$DAY></td><td class="short"><$SHORT></td><td class="downloads"><$DOWNLOADS></td></tr>
<$while $TEXT><tr class="line"><td></td><td colspan="4"><$LINE></td></tr>
<$end><$end></table>
<$if $MORE><p><a id="next" href="/$FILELIB.files.<$DIR>.<$NEXT>.<$RANGE>.<$FORM>">Next page</a></p><$end>
<$if $ISADMIN><p><a href="/$FILELIB.files.<$DIR>.*.0.admin">Manage this library</a></p><$end>
<p><a href="/$FILELIB.dir">Libraries</a> | <a href="/$FILELIB.search">Search</a> | <a id="upload" href="/$FILELIB.dir.*.upload">Upload a file</a> | <a href="/">Home</a></p>
</body></html>
HTML
demo_page "$INST/filelib/new.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>New files</title></head>
<body>
<h1>New files</h1>
<table>
<tr><th>Library</th><th>Name</th><th>KB</th><th>Date</th><th>Description</th></tr>
<$while $LIST><tr class="file"><td class="dir"><$DIR></td><td class="name"><a href="/$FILELIB.send.<$DIR>.<$NAME>"><$NAME></a></td><td class="size"><$SIZE></td><td class="date" title="day <$DATE>"><$DAY></td><td class="short"><$SHORT></td></tr>
<$end></table>
<$if $MORE><p><a id="next" href="/$FILELIB.new.<$NEXT>">Next page</a></p><$end>
<form method="POST" action="/$FILELIB.new"><p>Files of the last <input name="DAYS" size="4" value="30"> days,
<input name="RANGE" size="4" value="20"> on a page. <input type="submit" value="Show"></p></form>
<p><a href="/$FILELIB.dir">Libraries</a> | <a href="/">Home</a></p>
</body></html>
HTML
demo_page "$INST/filelib/find.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Search the file library</title></head>
<body>
<h1>Search the file library</h1>
<form method="POST" action="/$FILELIB.search"><p>Word: <input name="KEY" value="<$KEY>">
Libraries: <input name="LIBRARIES" value="<$LIBRARIES>"> (for example: GAMES UTIL*)
<input name="RANGE" size="4" value="20"> on a page <input type="submit" value="Search"></p></form>
<table>
<$while $LIST><tr class="file"><td class="dir"><$DIR></td><td class="name"><a href="/$FILELIB.send.<$DIR>.<$NAME>"><$NAME></a></td><td class="size"><$SIZE></td><td class="short"><$SHORT></td></tr>
<$end></table>
<$if $MORE><form id="next" method="POST" action="/$FILELIB.search.<$NEXT>"><input type="hidden" name="KEY" value="<$KEY>"><input type="hidden" name="LIBRARIES" value="<$LIBRARIES>"><input type="submit" value="Next page"></form><$end>
<p><a href="/$FILELIB.dir">Libraries</a> | <a href="/">Home</a></p>
</body></html>
HTML
demo_page "$INST/filelib/password.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Password</title></head>
<body>
<h1 id="password-page">A password protects <$NAME></h1>
<form method="POST" action="/$FILELIB.send.<$DIR>.<$NAME>"><p>Password: <input type="password" name="PASSWORD">
<input type="submit" value="Download"></p></form>
<p><a href="/$FILELIB.files.<$DIR>.*.20">Back to <$DIR></a></p>
</body></html>
HTML
demo_page "$INST/filelib/admin.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Manage <$DIR></title></head>
<body>
<h1>Manage <$DIR>: <$TITLE></h1>
<$if $ISADMIN>
<table>
<tr><th>Name</th><th>Description</th><th>Downloads</th><th>Folder</th></tr>
<$while $LIST><tr class="file"><td class="name"><$NAME></td><td class="short"><$SHORT></td><td class="downloads"><$DOWNLOADS></td><td class="path"><$PATH></td></tr>
<$end></table>
<form method="POST" action="/$FILELIB.post.admin.50">
<input type="hidden" name="DIR" value="<$DIR>">
<p>Command: <select name="COMMAND">
<option value="N">add a file, or describe one anew</option>
<option value="P">set the file's password</option>
<option value="C">clear the file's password</option>
<option value="D">unlist the file</option>
<option value="K">unlist and delete the file</option>
<option value="M">move the file to another library</option>
</select></p>
<p>File: <input name="FILE" size="12" maxlength="12"> Library to move to: <input name="NEWDIR" size="8" maxlength="8">
Password: <input name="PASSWORD"></p>
<p>Short description: <input name="DESC" size="40" maxlength="40"></p>
<p>Long description:<br><textarea name="TEXT" rows="6" cols="78"></textarea></p>
<p><label><input type="checkbox" name="TRANSLATE" value="Y"> the descriptions are in ANSI characters (turned into the board's DOS characters)</label></p>
<p><input type="submit" value="Carry out"></p>
</form>
<$else><p>Only administrators manage the libraries.</p><$end>
<p><a href="/$FILELIB.files.<$DIR>.*.20">Back to <$DIR></a> | <a href="/$FILELIB.dir">Libraries</a></p>
</body></html>
HTML

# The upload page: a multipart form posting to the default upload library,
# its destination chosen among the libraries the user may add to; and the
# page a form may name to be shown after an upload.
demo_page "$INST/filelib/upload.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Upload a file</title></head>
<body>
<h1>Upload a file</h1>
<form id="upload" method="POST" action="/$FILELIB.upload.UPLOADS" enctype="multipart/form-data">
<p>File: <input type="file" name="userfile"></p>
<p>Name (at most 8 characters, a dot and 3 more): <input name="filename" size="12" maxlength="31"></p>
<p>Short description: <input name="short" size="40" maxlength="40"></p>
<p>Long description:<br><textarea name="long" rows="6" cols="78"></textarea></p>
<p>Password (optional): <input type="password" name="password" size="20"></p>
<p>Library: <select name="destination"><$ACCESSMODE WRITE><$while $LIST><option><$NAME></option><$end></select></p>
<p><input type="submit" value="Upload"></p>
</form>
<p><a href="/$FILELIB.dir">Libraries</a> | <a href="/">Home</a></p>
</body></html>
HTML
demo_page "$INST/filelib/thanks.htm" <<'HTML'
<!-- demo page: scripts/install-demo.sh -->
<html><head><title>Thank you</title></head>
<body>
<h1>Thank you</h1>
<p id="thanks">Your file arrived and is listed in its library.</p>
<p><a href="/$FILELIB.dir">Libraries</a> | <a href="/">Home</a></p>
</body></html>
HTML

# The message board's access rules (module FORUMS, the conference as the
# resource), each added only when the tables lack it: GENERAL is open to
# everyone and moderated by MODS; USERS read LOCAL, write to SUGGEST (read
# by administrators only) and use MAIL; GENEALOG has no rule, so only
# administrators (ADMINS) see it.
forums_rule() {
  "$BIN/larkuser" rule "$INST/Data" FORUMS "$@" --if-missing >/dev/null
}
forums_rule GENERAL READ --ip I --enforce N
forums_rule GENERAL WRITE --ip I --enforce N
forums_rule GENERAL MODERATE --enforce Y --group MODS
forums_rule LOCAL READ --enforce Y --group USERS
forums_rule SUGGEST WRITE --enforce Y --group USERS
forums_rule MAIL READ --enforce Y --group USERS
forums_rule MAIL WRITE --enforce Y --group USERS
forums_rule ADMINISTRATOR --enforce Y --group ADMINS
