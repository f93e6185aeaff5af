// File directories of the standard set, written from the file layouts: the
// name tree built median first, the date list as inserting the records in
// number order gives it, long descriptions packed in NAME.EDF (one chain
// shared by two records), and the files on disk with sizes whose div 128
// is easy to check.
#include "directories.h"

#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "demo_board.h"
#include "kzgen/packer.h"
#include "le_writer.h"
#include "record_builder.h"

namespace kzgen {
namespace {

using nlohmann::json;

// The user header size given to the RecordBuilder for NAME.KZ2; every header field MakeDirectory
// writes, up to kDownloadCopy at 147, lies inside these 256 bytes.
constexpr int32_t kDirUserHeader = 256;
// The user header size for NAME.EDF; MakeDirectory writes nothing into that header.
constexpr int32_t kDescUserHeader = 128;
// File record offsets.
constexpr std::size_t kName = 17, kShort = 30, kExtra = 71, kAlt = 132, kSize = 194, kDate = 204,
                      kDownloads = 207, kPassword = 211, kMissing = 214, kDesc = 215, kInAlt = 219;
// Directory header byte: the file library copies a file before sending it.
constexpr std::size_t kDownloadCopy = 147;
// Link fields of a file record, each a 32-bit record number: left and right tree links, then
// previous and next links of the date list. InsertionLink treats 0 as an empty link.
constexpr std::size_t kFileLeft = 1, kFileRight = 5, kFilePrev = 9, kFileNext = 13;

// Each entry acts only on UPLOADS, through the damaged lambda in MakeDirectory. Generate accepts a
// damage name only if it appears here or in generator.cpp's own table, which DamageNames joins
// with this one.
const std::vector<std::pair<std::string, std::string>> kDirectoryDamage = {
    {"dir-tree-cycle", "UPLOADS.KZ2: the tree link where ZZZ.ZIP would be inserted leads back to the root"},
    {"dir-list-skip", "UPLOADS.KZ2: the date list skips BETA.TXT (its own links unchanged)"},
    {"dir-list-loop", "UPLOADS.KZ2: BETA.TXT's next date-list link leads back to ALPHA.ZIP"},
    {"dir-dup-name", "UPLOADS.KZ2: a second ALPHA.ZIP outside the tree, ahead of the first on the date list"},
    {"dir-desc-loop", "UPLOADS.EDF: the last record of ALPHA.ZIP's description links back to its first"},
    {"dir-desc-range", "UPLOADS.KZ2: BETA.TXT's description head names record 999 of UPLOADS.EDF"},
    {"dir-lower-name", "UPLOADS.KZ2: DELTA.ARC's record renamed delta.arc (left where the tree had it)"},
};

// Each entry acts only on UPLOADS: it writes 9 and 9999 into header byte 12 and the value at 13
// instead of the values from the DirDef.
const std::vector<std::pair<std::string, std::string>> kDirectoryVariants = {
    {"uploads-changed", "UPLOADS.KZ2's header byte 12 and value at 13 unlike its list record's"},
};

// One record of a directory, in record order: a spec with a name adds a used record, and a spec
// without one adds a free record.
struct FileSpec {
  const char* name;  // nullptr: a free record
  const char* shortDesc;
  // The year is counted from 1900, as DateDaysAgo stores it, and the fields are used only when
  // daysAgo is negative.
  uint8_t year, month, day;
  int64_t bytes;       // size on disk; -1: no file
  // Written as a 32-bit value at kDownloads.
  int32_t downloads;
  const char* altPath;  // nullptr: lives in the files path
  const char* folder;   // where the file is written, relative to the set
  // Several files may name the same index; they then share one NAME.EDF chain, and each record of
  // that chain counts them as owners.
  int description;      // index into the directory's descriptions, -1 none
  // Written at kExtra for every named file; file() sets it to "", so it is never null for a record
  // that is built.
  const char* extraLine;
  // Used by the demo board only.
  int daysAgo = -1;                   // 0 or more: dated that many days before today
  const char* extraLine2 = nullptr;   // the second extra line (no alternate path)
  const char* diskName = nullptr;     // the name on disk, when it differs
  std::array<uint8_t, 3> password{};  // the download password's hash
  // When set, the first `bytes` characters are copied to disk instead of FileBytes' pattern;
  // textFile sets `bytes` to the text's length so that all of the text is written.
  const char* text = nullptr;         // the file's contents, when readable text
};

// One directory: the values its NAME.KZ2 header repeats from its list record, its files in record
// order, and the lines of its descriptions.
struct DirDef {
  // Gives DIRS/NAME.KZ2, DIRS/NAME.EDF and the files path K:\FILES\NAME\; only the name "UPLOADS"
  // lets damage and variants act.
  const char* name;
  // Written into the header at 17.
  const char* title;
  // As the directory's list record holds them (FILEDIR.KZ2).
  uint8_t byte108;
  // Written into the header at 13, unless uploads-changed writes 9999 there instead.
  int32_t value110;
  // These go to header offsets 134, 135, 136, 140 and 146, in field order.
  uint8_t b153, b154;
  uint16_t w155, w157;
  uint8_t b159;
  std::vector<FileSpec> files;
  // The lines of each description, indexed by FileSpec::description; MakeDirectory builds a chain
  // for every entry, even for one that no file names.
  std::vector<std::vector<std::string>> descriptions;
  // Decides whether NAME.EDF gets its free record and is written at all; the chains and their
  // heads are built either way.
  bool edf;
  uint8_t downloadCopy = 0;  // DirHeader byte 147, the file library's
};

// The demo board's text files, to be read by the visitors who download
// them; DOS line ends, as the board keeps its texts.
constexpr const char* kGamesReadme =
    "THE GAMES LIBRARY\r\n"
    "=================\r\n"
    "\r\n"
    "Welcome to the games of this board. Every game here is free to download\r\n"
    "and to share with your friends.\r\n"
    "\r\n"
    "  GAME1.ZIP    a space adventure in twelve levels\r\n"
    "  CHESS.ZIP    chess against the computer, or two players on one board\r\n"
    "  ARCADE.ZIP   ten arcade games of the eighties\r\n"
    "  PUZZLE.ZIP   twenty puzzles, from easy to fiendish\r\n"
    "  TETRIS.ZIP   falling blocks\r\n"
    "  OLDGAME.ZIP  an old favourite\r\n"
    "  LOCKED.ZIP   ask the sysop for its password\r\n"
    "\r\n"
    "Unpack a game into a folder of its own and start it from there. Found a\r\n"
    "good game elsewhere? Upload it to UPLOADS and the sysop moves it here.\r\n";

constexpr const char* kDocsReadme =
    "THE DOCUMENTS LIBRARY\r\n"
    "=====================\r\n"
    "\r\n"
    "This library holds the board's own papers. Read MANUAL.TXT first: it\r\n"
    "tells how the message conferences and the file libraries work.\r\n"
    "\r\n"
    "Only the sysop adds documents here. Send your own texts to UPLOADS.\r\n";

// MANUAL.TXT in DOCS; textFile takes its length as the byte count, and that count becomes the
// record's size field divided by 128.
constexpr const char* kManual =
    "THE BOARD'S MANUAL\r\n"
    "==================\r\n"
    "\r\n"
    "1. Logging in\r\n"
    "\r\n"
    "Most of the board is open to guests. Some conferences and libraries\r\n"
    "need a login: your browser asks for your name and password when you\r\n"
    "open one of them.\r\n"
    "\r\n"
    "2. The conferences\r\n"
    "\r\n"
    "GENERAL is for everything and everyone. LOCAL carries the local news,\r\n"
    "SUGGEST takes your ideas for the board, and MAIL holds the private mail\r\n"
    "addressed to you. Each conference lists its messages ten to a page;\r\n"
    "open a message to read it, to follow its thread or to answer it.\r\n"
    "\r\n"
    "3. Writing a message\r\n"
    "\r\n"
    "Choose New message in a conference, or Reply under a message. Give a\r\n"
    "subject and the text; the board wraps long lines. You may edit or\r\n"
    "delete a message you wrote while logged in.\r\n"
    "\r\n"
    "4. The file libraries\r\n"
    "\r\n"
    "GAMES, UTILS and DOCS hold files to download; UPLOADS takes the files\r\n"
    "you send. Some files carry a password: the page asks for it before the\r\n"
    "download starts.\r\n"
    "\r\n"
    "5. Manners\r\n"
    "\r\n"
    "Be kind, stay on the subject of a conference, and keep private matters\r\n"
    "in MAIL.\r\n";

constexpr const char* kPlans =
    "PLANS FOR NEXT YEAR\r\n"
    "===================\r\n"
    "\r\n"
    "- a second telephone line for the evenings\r\n"
    "- a conference for the chess club\r\n"
    "- a larger disk for the file libraries\r\n";

// The demo board's files, for the file library's pages: in GAMES (sent in
// place) a read-me, a game with a long description and one with two extra
// lines, one kept in an alternate folder, one protected by the password
// "abc", one whose file is stored in lower case and one 100 days old; in
// UTILS (copied before sending) two tools; in DOCS and PRIVATE a few
// documents. The text files (.TXT) hold readable text. UPLOADS stays empty.
std::vector<FileSpec> DemoFiles(const std::string& dir) {
  // Builds a dated spec for the demo. The date comes from daysAgo when MakeDirectory runs, so the
  // year, month and day fields stay 0. folders.at throws for any directory outside the map, and
  // the branches below call this only for those four.
  auto file = [&dir](const char* name, const char* shortDesc, int daysAgo, int64_t bytes) {
    static const std::map<std::string, const char*> folders = {
        {"GAMES", "FILES/GAMES"}, {"UTILS", "FILES/UTILS"}, {"DOCS", "FILES/DOCS"}, {"PRIVATE", "FILES/PRIVATE"}};
    // The values follow FileSpec's field order up to extraLine; the fields after it keep their
    // defaults until the caller sets them.
    FileSpec f{name, shortDesc, 0, 0, 0, bytes, 0, nullptr, folders.at(dir), -1, ""};
    f.daysAgo = daysAgo;
    return f;
  };
  // Sizes the spec from the text itself, so that MakeDirectory, copying `bytes` characters, writes
  // the whole text and no more.
  auto textFile = [&file](const char* name, const char* shortDesc, int daysAgo, const char* text) {
    FileSpec f = file(name, shortDesc, daysAgo, static_cast<int64_t>(std::string_view(text).size()));
    f.text = text;
    return f;
  };
  std::vector<FileSpec> files;
  // Within each branch the push order is the record order, so README.TXT becomes GAMES' first
  // record and PUZZLE.ZIP its last.
  if (dir == "GAMES") {
    files.push_back(textFile("README.TXT", "Read this first", 10, kGamesReadme));
    FileSpec game1 = file("GAME1.ZIP", "The first game", 0, 5000);
    // Index 0 of DemoDescriptions("GAMES"), which no other file names, so its chain has one owner;
    // PUZZLE.ZIP takes index 1 in the same way.
    game1.description = 0;
    game1.downloads = 3;
    files.push_back(game1);
    FileSpec chess = file("CHESS.ZIP", "Chess for one or two", 3, 2600);
    chess.extraLine = "Play chess against the computer";
    chess.extraLine2 = "Two players can share one board";
    files.push_back(chess);
    FileSpec arcade = file("ARCADE.ZIP", "Arcade classics", 5, 3100);
    // altPath is what the record stores at kAlt, with the kInAlt flag set; folder is where the
    // file is written, relative to the set.
    arcade.altPath = "K:\\ALT\\RETRO";
    arcade.folder = "ALT/RETRO";
    arcade.extraLine = "Ten arcade games of the eighties";
    files.push_back(arcade);
    FileSpec locked = file("LOCKED.ZIP", "A protected game", 20, 1200);
    locked.password = {198, 0, 0};
    files.push_back(locked);
    FileSpec tetris = file("TETRIS.ZIP", "Falling blocks", 7, 2000);
    // The record keeps TETRIS.ZIP and only the file on disk is named tetris.zip; the manifest
    // reports both names.
    tetris.diskName = "tetris.zip";
    files.push_back(tetris);
    files.push_back(file("OLDGAME.ZIP", "An old favourite", 100, 900));
    FileSpec puzzle = file("PUZZLE.ZIP", "Puzzles", 2, 1700);
    puzzle.description = 1;
    files.push_back(puzzle);
  } else if (dir == "UTILS") {
    FileSpec util1 = file("UTIL1.ZIP", "Disk utilities", 0, 3000);
    util1.extraLine = "Check and repair disks";
    files.push_back(util1);
    files.push_back(file("EDITOR.ZIP", "A small text editor", 1, 2200));
  } else if (dir == "DOCS") {
    files.push_back(textFile("README.TXT", "About the documents", 60, kDocsReadme));
    files.push_back(textFile("MANUAL.TXT", "The board's manual", 60, kManual));
  } else if (dir == "PRIVATE") {
    files.push_back(textFile("PLANS.TXT", "Plans for next year", 50, kPlans));
  }
  return files;
}

// Only GAMES has descriptions, so DemoDirectories sets edf only for GAMES.
std::vector<std::vector<std::string>> DemoDescriptions(const std::string& dir) {
  if (dir != "GAMES") return {};
  return {
      {"A space adventure in twelve levels.", "Pilot the STARDUST cruiser through the nebula and home again."},
      {"Twenty puzzles for one player, from easy to fiendish."},
  };
}

// Builds one DirDef for each entry of kDemoDirectories, with every list value 0 except value.
// MakeDirList's demo branch uses the same values, so each header matches its list record.
std::vector<DirDef> DemoDirectories() {
  std::vector<DirDef> out;
  for (const DemoDirectory& d : kDemoDirectories) {
    DirDef def{d.name, d.title, 0, d.value, 0, 0, 0, 0, 0, DemoFiles(d.name), DemoDescriptions(d.name), false};
    def.edf = !def.descriptions.empty();
    // Only UTILS copies a file before sending it; the other demo directories send in place.
    def.downloadCopy = std::string(d.name) == "UTILS" ? 1 : 0;
    out.push_back(std::move(def));
  }
  return out;
}

// The date `daysAgo` days before today (local time), as a DirRec holds it.
std::array<uint8_t, 3> DateDaysAgo(int daysAgo) {
  // Reads the local calendar date now, so the demo's file dates change with the day the set is
  // generated.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  using namespace std::chrono;
  const year_month_day today{year{local.tm_year + 1900}, month{static_cast<unsigned>(local.tm_mon + 1)},
                             day{static_cast<unsigned>(local.tm_mday)}};
  // Subtracting through sys_days crosses month and year ends: one day before the 1st of a month is
  // the last day of the month before.
  const year_month_day then{sys_days{today} - days{daysAgo}};
  // The year is stored minus 1900 in one byte, so only years 1900 through 2155 fit.
  return {static_cast<uint8_t>(static_cast<int>(then.year()) - 1900), static_cast<uint8_t>(unsigned{then.month()}),
          static_cast<uint8_t>(unsigned{then.day()})};
}

std::vector<DirDef> Directories(const Options& o) {
  // The demo variant replaces the whole standard set.
  if (o.variants.count("demo")) return DemoDirectories();
  // These list values match MakeDirList's specs. In UPLOADS the third record is free, and
  // GAMMA.ARC and DELTA.ARC share description 1. The size field is bytes div 128: ALPHA.ZIP 1000
  // gives 7, GAMMA.ARC 641 gives 5, DELTA.ARC 127 gives 0, and FULL.DAT 4096 gives 32.
  return {
      {"UPLOADS", "New uploads", 2, 2001, 1, 0, 300, 20, 1,
       {
           {"ALPHA.ZIP", "Alpha tools and sources", 124, 3, 1, 1000, 5, nullptr, "FILES/UPLOADS", 0, ""},
           {"BETA.TXT", "Beta notes", 124, 2, 10, 300, 0, nullptr, "FILES/UPLOADS", -1, "Read this first"},
           {nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, -1, nullptr},
           {"GAMMA.ARC", "Gamma archive", 124, 3, 1, 641, 2, nullptr, "FILES/UPLOADS", 1, ""},
           {"DELTA.ARC", "Delta archive", 124, 1, 20, 127, 1, nullptr, "FILES/UPLOADS", 1, ""},
           {"MISSING.ZIP", "Not on disk", 123, 12, 24, -1, 3, nullptr, nullptr, -1, ""},
           {"FULL.DAT", "In the full alternate folder", 124, 2, 29, 4096, 0, "K:\\ALT\\FULL", "ALT/FULL", -1, ""},
           {"EMPTYALT.DAT", "Its alternate folder is empty", 124, 1, 5, 256, 0, "K:\\ALT\\EMPTY\\",
            "FILES/UPLOADS", -1, ""},
           {"notes.txt", "A name that is not plain", 124, 1, 2, 200, 0, nullptr, "FILES/UPLOADS", -1, ""},
       },
       {
           {"Alpha is a collection of the tools that the sysop uses every day, with the sources.",
            "The archive holds the documentation and the examples, and the notes on building them.",
            "Version 1.2.3 (1994-05-17), 12 files: ALPHA.EXE ALPHA.DOC ALPHA.CFG ALPHA.HLP ALPHA.TXT",
            "Requires 512K RAM, DOS 3.3 or later; XMS/EMS optional; VGA/EGA/CGA/HGC supported.",
            "Runs: ==========, and the end of the description of the alpha archive."},
           {"Shared description of the gamma and delta archives.", "Both came from the same author."},
       },
       true},
      {"UTILS", "Utilities", 3, 2002, 0, 1, 400, 30, 0,
       {
           {"EDITOR.ZIP", "A small text editor", 124, 1, 10, 2048, 7, nullptr, "FILES/UTILS", 0, ""},
           {"PACKER.ZIP", "File packer", 124, 1, 11, 5000, 1, nullptr, "FILES/UTILS", -1, ""},
       },
       {{"The editor of the board's sysop.", "It edits text files of any size."}},
       true},
      {"EMPTY", "Nothing here yet", 4, 2003, 0, 0, 0, 0, 0, {}, {}, false},
  };
}

// The text of a description as its chain stores it: each line packed and
// followed by a carriage return, 250 characters per record.
std::vector<std::string> DescriptionPieces(const std::vector<std::string>& lines) {
  std::string all;
  // The carriage return closes each line inside the chain; the cut into pieces ignores line ends,
  // so one line may span two records.
  for (const std::string& line : lines) all += PackLine(line) + "\r";
  std::vector<std::string> pieces;
  // A packed text of 600 characters gives pieces of 250, 250 and 100. An empty line list gives no
  // pieces, so that description's head becomes 0.
  for (std::size_t at = 0; at < all.size(); at += 250) pieces.push_back(all.substr(at, 250));
  return pieces;
}

// Fills n bytes with a pattern that repeats from the name: byte i is name[i % size] plus i / 7,
// wrapping at 256. For "A.ZIP", byte 7 is 'Z' + 1.
std::vector<uint8_t> FileBytes(const std::string& name, int64_t n) {
  std::vector<uint8_t> b(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(name[i % name.size()] + i / 7);
  return b;
}

// The tree link where `key` would be inserted (record, offset), following
// the built tree.
std::pair<int32_t, std::size_t> InsertionLink(RecordBuilder& b, const std::string& key) {
  // Walks down from the root by plain byte comparison, going right on equal keys. Lower-case names
  // therefore sort after every upper-case one: ZZZ.ZIP goes left at notes.txt.
  int32_t at = b.Root();
  for (;;) {
    Bytes& node = b.Record(at);
    std::string_view k = node.text(kName);
    std::size_t side = std::string_view(key) < k ? kFileLeft : kFileRight;
    // The first empty link on the path is the answer, as a record number and the offset of its
    // left or right field.
    if (node.get32(side) == 0) return {at, side};
    at = node.get32(side);
  }
}

// The EDF chains are built first, because each file record needs its chain head. Then come the
// file records, the free chain, the tree, the date list and the header. The manifest is taken
// before any damage is applied, and both files are written last. Once ok is false, the && stops
// every later write.
json MakeDirectory(const Options& o, const DirDef& def, Writer& w, bool& ok) {
  const bool uploads = std::string(def.name) == "UPLOADS";
  auto damaged = [&](const char* d) { return uploads && o.damage.count(d) > 0; };
  // Matches the files path MakeDirList writes into the list record at 114.
  const std::string files = std::string("K:\\FILES\\") + def.name + "\\";

  // NAME.EDF: the descriptions, each chain once; a shared chain counts its owners.
  RecordBuilder edf(256, kDescUserHeader);
  // The first record number of each description's chain, indexed like def.descriptions, or 0 for a
  // chain with no pieces.
  std::vector<int32_t> heads;
  std::vector<std::vector<int32_t>> chains;
  for (std::size_t i = 0; i < def.descriptions.size(); ++i) {
    // Counts the named files that point at this description: GAMMA.ARC and DELTA.ARC give 2, and a
    // description no file names gives 0.
    int owners = 0;
    for (const FileSpec& f : def.files)
      if (f.name && f.description == static_cast<int>(i)) ++owners;
    std::vector<int32_t> chain;
    for (const std::string& piece : DescriptionPieces(def.descriptions[i])) {
      int32_t n = edf.AddRecord();
      Bytes& r = edf.Record(n);
      // Every record of a chain carries the owner count, not only its head.
      r.u8(0, static_cast<uint8_t>(owners));
      r.str(1, piece);
      // Links the previous piece to this one through offset 252. The last piece's link is not set
      // here; only dir-desc-loop writes it.
      if (!chain.empty()) edf.Record(chain.back()).i32(252, n);
      chain.push_back(n);
    }
    heads.push_back(chain.empty() ? 0 : chain.front());
    chains.push_back(chain);
  }
  // Free records are added only after every chain, so in NAME.EDF the description records come
  // first.
  if (def.edf) {
    edf.AddFree();
    edf.ChainFree();
  }

  // NAME.KZ2.
  RecordBuilder b(256, kDirUserHeader);
  // Maps names to record numbers for the damage steps; free records take a record number but no
  // entry, so tree_count counts named files only.
  std::map<std::string, int32_t> rec;
  json filesJson = json::array();
  for (const FileSpec& f : def.files) {
    if (!f.name) {
      b.AddFree();
      continue;
    }
    int32_t n = b.AddRecord();
    Bytes& r = b.Record(n);
    r.str(kName, f.name);
    r.str(kShort, f.shortDesc);
    r.str(kExtra, f.extraLine);
    // Shares kAlt with altPath; altPath is written later, so it wins when a spec has both.
    if (f.extraLine2) r.str(kAlt, f.extraLine2);
    // A daysAgo of 0 or more picks today's relative date, as the demo specs do; a negative one
    // keeps the spec's fixed date.
    const std::array<uint8_t, 3> date = f.daysAgo >= 0 ? DateDaysAgo(f.daysAgo) : std::array<uint8_t, 3>{f.year, f.month, f.day};
    r.u8(kDate, date[0]);
    r.u8(kDate + 1, date[1]);
    r.u8(kDate + 2, date[2]);
    for (std::size_t i = 0; i < f.password.size(); ++i) r.u8(kPassword + i, f.password[i]);
    r.i32(kDownloads, f.downloads);
    const bool missing = f.bytes < 0;
    // The size is in 128-byte units, rounded down, so DELTA.ARC's 127 bytes give 0. A file with no
    // disk copy stores 10 and sets the missing byte.
    r.i32(kSize, missing ? 10 : static_cast<int32_t>(f.bytes / 128));
    r.u8(kMissing, missing ? 1 : 0);
    if (f.altPath) {
      r.str(kAlt, f.altPath);
      r.u8(kInAlt, 1);
    }
    // The head of the shared chain, or 0 for no description; any index used must lie inside
    // def.descriptions.
    int32_t head = f.description >= 0 ? heads[static_cast<std::size_t>(f.description)] : 0;
    r.i32(kDesc, head);
    rec[f.name] = n;
    // A missing file has a record but nothing on disk.
    if (!missing) {
      const std::vector<uint8_t> bytes =
          f.text ? std::vector<uint8_t>(f.text, f.text + f.bytes) : FileBytes(f.name, f.bytes);
      // The file is written under the spec's folder, using the disk name if one is given, and the
      // record's name otherwise.
      ok = ok && w.Write(std::string(f.folder) + "/" + (f.diskName ? f.diskName : f.name), bytes);
    }
    json lines = f.description >= 0 ? json(def.descriptions[static_cast<std::size_t>(f.description)])
                                    : json::array();
    // size128 is read back from the record, so it shows the 10 stored for a missing file.
    filesJson.push_back({{"record", n},
                         {"name", f.name},
                         {"short", f.shortDesc},
                         {"extra", f.extraLine},
                         {"extra2", f.extraLine2 ? f.extraLine2 : ""},
                         {"date", date},
                         {"password", f.password},
                         {"disk_name", f.diskName ? f.diskName : f.name},
                         {"bytes", f.bytes},
                         {"size128", r.get32(kSize)},
                         {"missing", missing},
                         {"downloads", f.downloads},
                         {"alt_path", f.altPath ? f.altPath : ""},
                         {"folder", f.folder ? f.folder : ""},
                         {"description", head},
                         {"description_lines", lines}});
  }
  // Runs once every record has been added, as each builder in generator.cpp does.
  b.ChainFree();
  // The tree is keyed on the name field; the insertion order it returns goes into the manifest.
  std::vector<int32_t> order = b.BuildTree(kName);
  // The date list is built from the three date bytes; `list` holds its record numbers in list
  // order, and dir-list-loop reads it.
  std::vector<int32_t> list = b.BuildDateList(kDate);

  Bytes& h = b.UserHeader();
  // Only UPLOADS takes this variant, which makes its header differ from its list record.
  const bool changed = uploads && o.variants.count("uploads-changed") > 0;
  h.u8(12, changed ? 9 : def.byte108);
  h.i32(13, changed ? 9999 : def.value110);
  h.str(17, def.title);
  h.str(85, files);
  h.u8(134, def.b153);
  h.u8(135, def.b154);
  h.u16(136, def.w155);
  h.u16(140, def.w157);
  h.u8(146, def.b159);
  h.u8(kDownloadCopy, def.downloadCopy);

  json m = {{"kz2", std::string("DIRS/") + def.name + ".KZ2"},
            {"edf", def.edf ? json(std::string("DIRS/") + def.name + ".EDF") : json(nullptr)},
            {"files_path", files},
            {"title", def.title},
            {"download_copy", def.downloadCopy},
            {"byte12", h.get8(12)},
            {"value13", h.get32(13)},
            {"records", b.Count()},
            {"free", b.FreeRecords()},
            {"tree_root", b.Root()},
            {"tree_count", rec.size()},
            {"insert_order", order},
            {"list", list},
            {"edf_records", def.edf ? edf.Count() : 0},
            {"edf_free", edf.FreeRecords()},
            {"description_heads", heads},
            {"description_chains", chains},
            {"files", filesJson}};

  // Damage.
  json info = json::object();
  // The empty link where ZZZ.ZIP would land now points at the root, so a search ending there
  // loops. Because of byte order, its path passes to the left of notes.txt.
  if (damaged("dir-tree-cycle")) {
    auto [at, side] = InsertionLink(b, "ZZZ.ZIP");
    b.Record(at).i32(side, b.Root());
    info["dir-tree-cycle"] = {{"key", "ZZZ.ZIP"}, {"record", at}};
  }
  if (damaged("dir-list-skip")) {
    // FULL.DAT -> BETA.TXT -> DELTA.ARC becomes FULL.DAT -> DELTA.ARC.
    int32_t beta = rec.at("BETA.TXT");
    // Uses BETA.TXT's own links to find its neighbours, so they must both be nonzero; the
    // neighbours are relinked around it.
    int32_t before = b.Record(beta).get32(kFilePrev), after = b.Record(beta).get32(kFileNext);
    b.Record(before).i32(kFileNext, after);
    b.Record(after).i32(kFilePrev, before);
    info["dir-list-skip"] = {{"skipped", "BETA.TXT"}, {"record", beta}};
  }
  // BETA.TXT's next link points back to ALPHA.ZIP; cut_off names the records after BETA.TXT in the
  // built list, which next links no longer reach.
  if (damaged("dir-list-loop")) {
    int32_t beta = rec.at("BETA.TXT");
    b.Record(beta).i32(kFileNext, rec.at("ALPHA.ZIP"));
    json cut = json::array();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == beta)
        for (std::size_t j = i + 1; j < list.size(); ++j) cut.push_back(b.Record(list[j]).text(kName));
    info["dir-list-loop"] = {{"record", beta}, {"cut_off", cut}};
  }
  // Runs after the tree and list are built and after the manifest is taken, so the copy is not in
  // rec, records or tree_count.
  if (damaged("dir-dup-name")) {
    // A copy of ALPHA.ZIP at a new record, linked into the list just ahead
    // of the first, in no tree and without a description.
    int32_t alpha = rec.at("ALPHA.ZIP");
    int32_t dup = b.AddRecord();
    Bytes& d = b.Record(dup);
    // Copies the whole record, name and date included; the tree links and description head are
    // then cleared.
    d.raw() = b.Record(alpha).raw();
    d.i32(kFileLeft, 0);
    d.i32(kFileRight, 0);
    d.i32(kDesc, 0);
    int32_t before = b.Record(alpha).get32(kFilePrev);
    d.i32(kFilePrev, before);
    d.i32(kFileNext, alpha);
    b.Record(alpha).i32(kFilePrev, dup);
    // A previous link of 0 means ALPHA.ZIP heads the date list, so the header's list head at 4
    // must name the copy instead.
    if (before == 0)
      h.i32(4, dup);
    else
      b.Record(before).i32(kFileNext, dup);
    info["dir-dup-name"] = {{"name", "ALPHA.ZIP"}, {"record", dup}, {"tree_record", alpha}};
  }
  if (damaged("dir-desc-loop")) {
    // In UPLOADS, chains[0] is description 0, the one ALPHA.ZIP alone owns.
    const std::vector<int32_t>& chain = chains[0];
    // The last piece's link at 252 points back at the first, so following the chain never ends.
    edf.Record(chain.back()).i32(252, chain.front());
    info["dir-desc-loop"] = {{"name", "ALPHA.ZIP"}, {"chain", chain}};
  }
  if (damaged("dir-desc-range")) {
    // Points BETA.TXT, which has no description, at a record far past UPLOADS.EDF's end.
    b.Record(rec.at("BETA.TXT")).i32(kDesc, 999);
    info["dir-desc-range"] = {{"name", "BETA.TXT"}, {"head", 999}};
  }
  if (damaged("dir-lower-name")) {
    // Only the name bytes change; the record keeps its tree position, which byte order no longer
    // matches, since 'd' sorts after every upper-case letter.
    b.Record(rec.at("DELTA.ARC")).str(kName, "delta.arc");
    info["dir-lower-name"] = {{"name", "delta.arc"}, {"record", rec.at("DELTA.ARC")}};
  }
  m["damage"] = info;

  // Written after the damage, so the files carry it while the manifest shows the built layout plus
  // the damage info.
  ok = ok && w.Write(std::string("DIRS/") + def.name + ".KZ2", b.Serialise());
  if (def.edf) ok = ok && w.Write(std::string("DIRS/") + def.name + ".EDF", edf.Serialise());
  return m;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DirectoryDamage() { return kDirectoryDamage; }
const std::vector<std::pair<std::string, std::string>>& DirectoryVariants() { return kDirectoryVariants; }

// Builds each directory in Directories' order into an object keyed by directory name, and stops at
// the first failed write.
json MakeDirectories(const Options& o, Writer& w, bool& ok) {
  json m = json::object();
  for (const DirDef& def : Directories(o)) {
    m[def.name] = MakeDirectory(o, def, w, ok);
    if (!ok) break;
  }
  return m;
}

}  // namespace kzgen
