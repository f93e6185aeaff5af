// File directories of the standard set, written from the file layouts: the
// name tree built median first, the date list as inserting the records in
// number order gives it, long descriptions packed in NAME.EDF (one chain
// shared by two records), and the files on disk with sizes whose div 128
// is easy to check.
#include "directories.h"

#include <map>
#include <string>
#include <vector>

#include "demo_board.h"
#include "kzgen/packer.h"
#include "le_writer.h"
#include "record_builder.h"

namespace kzgen {
namespace {

using nlohmann::json;

constexpr int32_t kDirUserHeader = 256;
constexpr int32_t kDescUserHeader = 128;
// File record offsets.
constexpr std::size_t kName = 17, kShort = 30, kExtra = 71, kAlt = 132, kSize = 194, kDate = 204,
                      kDownloads = 207, kMissing = 214, kDesc = 215, kInAlt = 219;
constexpr std::size_t kLeft = 1, kRight = 5, kPrev = 9, kNext = 13;

const std::vector<std::pair<std::string, std::string>> kDamage = {
    {"dir-tree-cycle", "UPLOADS.KZ2: the tree link where ZZZ.ZIP would be inserted leads back to the root"},
    {"dir-list-skip", "UPLOADS.KZ2: the date list skips BETA.TXT (its own links unchanged)"},
    {"dir-list-loop", "UPLOADS.KZ2: BETA.TXT's next date-list link leads back to ALPHA.ZIP"},
    {"dir-dup-name", "UPLOADS.KZ2: a second ALPHA.ZIP outside the tree, ahead of the first on the date list"},
    {"dir-desc-loop", "UPLOADS.EDF: the last record of ALPHA.ZIP's description links back to its first"},
    {"dir-desc-range", "UPLOADS.KZ2: BETA.TXT's description head names record 999 of UPLOADS.EDF"},
    {"dir-lower-name", "UPLOADS.KZ2: DELTA.ARC's record renamed delta.arc (left where the tree had it)"},
};

const std::vector<std::pair<std::string, std::string>> kVariants = {
    {"uploads-changed", "UPLOADS.KZ2's header byte 12 and value at 13 unlike its list record's"},
};

struct FileSpec {
  const char* name;  // nullptr: a free record
  const char* shortDesc;
  uint8_t year, month, day;
  int64_t bytes;       // size on disk; -1: no file
  int32_t downloads;
  const char* altPath;  // nullptr: lives in the files path
  const char* folder;   // where the file is written, relative to the set
  int description;      // index into the directory's descriptions, -1 none
  const char* extraLine;
};

struct DirDef {
  const char* name;
  const char* title;
  // As the directory's list record holds them (FILEDIR.KZ2).
  uint8_t byte108;
  int32_t value110;
  uint8_t b153, b154;
  uint16_t w155, w157;
  uint8_t b159;
  std::vector<FileSpec> files;
  std::vector<std::vector<std::string>> descriptions;
  bool edf;
};

// The demo board's directories: empty, each with its folder.
std::vector<DirDef> DemoDirectories() {
  std::vector<DirDef> out;
  for (const DemoDirectory& d : kDemoDirectories)
    out.push_back({d.name, d.title, 0, d.value, 0, 0, 0, 0, 0, {}, {}, false});
  return out;
}

std::vector<DirDef> Directories(const Options& o) {
  if (o.variants.count("demo")) return DemoDirectories();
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
  for (const std::string& line : lines) all += PackLine(line) + "\r";
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < all.size(); at += 250) pieces.push_back(all.substr(at, 250));
  return pieces;
}

std::vector<uint8_t> FileBytes(const std::string& name, int64_t n) {
  std::vector<uint8_t> b(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(name[i % name.size()] + i / 7);
  return b;
}

// The tree link where `key` would be inserted (record, offset), following
// the built tree.
std::pair<int32_t, std::size_t> InsertionLink(RecordBuilder& b, const std::string& key) {
  int32_t at = b.Root();
  for (;;) {
    Bytes& node = b.Record(at);
    std::string_view k = node.text(kName);
    std::size_t side = std::string_view(key) < k ? kLeft : kRight;
    if (node.get32(side) == 0) return {at, side};
    at = node.get32(side);
  }
}

json MakeDirectory(const Options& o, const DirDef& def, Writer& w, bool& ok) {
  const bool uploads = std::string(def.name) == "UPLOADS";
  auto damaged = [&](const char* d) { return uploads && o.damage.count(d) > 0; };
  const std::string files = std::string("K:\\FILES\\") + def.name + "\\";

  // NAME.EDF: the descriptions, each chain once; a shared chain counts its owners.
  RecordBuilder edf(256, kDescUserHeader);
  std::vector<int32_t> heads;
  std::vector<std::vector<int32_t>> chains;
  for (std::size_t i = 0; i < def.descriptions.size(); ++i) {
    int owners = 0;
    for (const FileSpec& f : def.files)
      if (f.name && f.description == static_cast<int>(i)) ++owners;
    std::vector<int32_t> chain;
    for (const std::string& piece : DescriptionPieces(def.descriptions[i])) {
      int32_t n = edf.AddRecord();
      Bytes& r = edf.Record(n);
      r.u8(0, static_cast<uint8_t>(owners));
      r.str(1, piece);
      if (!chain.empty()) edf.Record(chain.back()).i32(252, n);
      chain.push_back(n);
    }
    heads.push_back(chain.empty() ? 0 : chain.front());
    chains.push_back(chain);
  }
  if (def.edf) {
    edf.AddFree();
    edf.ChainFree();
  }

  // NAME.KZ2.
  RecordBuilder b(256, kDirUserHeader);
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
    r.u8(kDate, f.year);
    r.u8(kDate + 1, f.month);
    r.u8(kDate + 2, f.day);
    r.i32(kDownloads, f.downloads);
    const bool missing = f.bytes < 0;
    r.i32(kSize, missing ? 10 : static_cast<int32_t>(f.bytes / 128));
    r.u8(kMissing, missing ? 1 : 0);
    if (f.altPath) {
      r.str(kAlt, f.altPath);
      r.u8(kInAlt, 1);
    }
    int32_t head = f.description >= 0 ? heads[static_cast<std::size_t>(f.description)] : 0;
    r.i32(kDesc, head);
    rec[f.name] = n;
    if (!missing) ok = ok && w.Write(std::string(f.folder) + "/" + f.name, FileBytes(f.name, f.bytes));
    json lines = f.description >= 0 ? json(def.descriptions[static_cast<std::size_t>(f.description)])
                                    : json::array();
    filesJson.push_back({{"record", n},
                         {"name", f.name},
                         {"short", f.shortDesc},
                         {"extra", f.extraLine},
                         {"date", {f.year, f.month, f.day}},
                         {"bytes", f.bytes},
                         {"size128", r.get32(kSize)},
                         {"missing", missing},
                         {"downloads", f.downloads},
                         {"alt_path", f.altPath ? f.altPath : ""},
                         {"folder", f.folder ? f.folder : ""},
                         {"description", head},
                         {"description_lines", lines}});
  }
  b.ChainFree();
  std::vector<int32_t> order = b.BuildTree(kName);
  std::vector<int32_t> list = b.BuildDateList(kDate);

  Bytes& h = b.UserHeader();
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

  json m = {{"kz2", std::string("DIRS/") + def.name + ".KZ2"},
            {"edf", def.edf ? json(std::string("DIRS/") + def.name + ".EDF") : json(nullptr)},
            {"files_path", files},
            {"title", def.title},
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
  if (damaged("dir-tree-cycle")) {
    auto [at, side] = InsertionLink(b, "ZZZ.ZIP");
    b.Record(at).i32(side, b.Root());
    info["dir-tree-cycle"] = {{"key", "ZZZ.ZIP"}, {"record", at}};
  }
  if (damaged("dir-list-skip")) {
    // FULL.DAT -> BETA.TXT -> DELTA.ARC becomes FULL.DAT -> DELTA.ARC.
    int32_t beta = rec.at("BETA.TXT");
    int32_t before = b.Record(beta).get32(kPrev), after = b.Record(beta).get32(kNext);
    b.Record(before).i32(kNext, after);
    b.Record(after).i32(kPrev, before);
    info["dir-list-skip"] = {{"skipped", "BETA.TXT"}, {"record", beta}};
  }
  if (damaged("dir-list-loop")) {
    int32_t beta = rec.at("BETA.TXT");
    b.Record(beta).i32(kNext, rec.at("ALPHA.ZIP"));
    json cut = json::array();
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == beta)
        for (std::size_t j = i + 1; j < list.size(); ++j) cut.push_back(b.Record(list[j]).text(kName));
    info["dir-list-loop"] = {{"record", beta}, {"cut_off", cut}};
  }
  if (damaged("dir-dup-name")) {
    // A copy of ALPHA.ZIP at a new record, linked into the list just ahead
    // of the first, in no tree and without a description.
    int32_t alpha = rec.at("ALPHA.ZIP");
    int32_t dup = b.AddRecord();
    Bytes& d = b.Record(dup);
    d.raw() = b.Record(alpha).raw();
    d.i32(kLeft, 0);
    d.i32(kRight, 0);
    d.i32(kDesc, 0);
    int32_t before = b.Record(alpha).get32(kPrev);
    d.i32(kPrev, before);
    d.i32(kNext, alpha);
    b.Record(alpha).i32(kPrev, dup);
    if (before == 0)
      h.i32(4, dup);
    else
      b.Record(before).i32(kNext, dup);
    info["dir-dup-name"] = {{"name", "ALPHA.ZIP"}, {"record", dup}, {"tree_record", alpha}};
  }
  if (damaged("dir-desc-loop")) {
    const std::vector<int32_t>& chain = chains[0];
    edf.Record(chain.back()).i32(252, chain.front());
    info["dir-desc-loop"] = {{"name", "ALPHA.ZIP"}, {"chain", chain}};
  }
  if (damaged("dir-desc-range")) {
    b.Record(rec.at("BETA.TXT")).i32(kDesc, 999);
    info["dir-desc-range"] = {{"name", "BETA.TXT"}, {"head", 999}};
  }
  if (damaged("dir-lower-name")) {
    b.Record(rec.at("DELTA.ARC")).str(kName, "delta.arc");
    info["dir-lower-name"] = {{"name", "delta.arc"}, {"record", rec.at("DELTA.ARC")}};
  }
  m["damage"] = info;

  ok = ok && w.Write(std::string("DIRS/") + def.name + ".KZ2", b.Serialise());
  if (def.edf) ok = ok && w.Write(std::string("DIRS/") + def.name + ".EDF", edf.Serialise());
  return m;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& DirectoryDamage() { return kDamage; }
const std::vector<std::pair<std::string, std::string>>& DirectoryVariants() { return kVariants; }

json MakeDirectories(const Options& o, Writer& w, bool& ok) {
  json m = json::object();
  for (const DirDef& def : Directories(o)) {
    m[def.name] = MakeDirectory(o, def, w, ok);
    if (!ok) break;
  }
  return m;
}

}  // namespace kzgen
