// The standard data set: board folder with CONFIG.KZ2 and NODES.KZ2, the
// area and directory lists with their stamps, order files, and small tree
// and list fixtures, plus the manifest.
#include "kzgen/generator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "areas.h"
#include "demo_board.h"
#include "directories.h"
#include "le_writer.h"
#include "record_builder.h"
#include "writer.h"

namespace kzgen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The full length of CONFIG.KZ2; every offset MakeConfig writes lies below it, the last at 6855.
constexpr std::size_t kConfigSize = 6858;

// Generate accepts a damage name only if it appears here or in DirectoryDamage. ApplyListDamage
// carries out the list-* entries.
const std::vector<std::pair<std::string, std::string>> kDamage = {
    {"list-recsize0", "SUBBOARD.KZ2 states a record size of 0"},
    {"list-datastart", "SUBBOARD.KZ2 states a data start beyond the file"},
    {"list-huge-count", "SUBBOARD.KZ2 states a tree count of 2147483647"},
    {"list-link-range", "a tree link of SUBBOARD.KZ2 names record 999"},
    {"list-cycle", "a tree link of SUBBOARD.KZ2 leads back to the root"},
    {"list-free-inuse", "the free head of SUBBOARD.KZ2 names a record in use"},
    {"list-free-range", "the free head of SUBBOARD.KZ2 names record 99"},
    {"list-dotdot", "an area list record named \"..\" (its files exist)"},
    {"list-slash", "an area list record named \"A/B\" (its files exist)"},
    {"list-path-dotdot", "area DOTPATH whose data path holds \"..\" (its files exist)"},
    {"list-unmapped-drive", "area QDRIVE on drive Q:, which KZDRIVES lacks"},
    {"text-piece-255", "GENERAL message 1: its first text piece states 255 characters"},
    {"text-loop", "GENERAL message 2: its last text record links to itself"},
    {"text-link-range", "GENERAL message 4: its last text link leads beyond GENERAL.MSG"},
    {"text-link-free", "GENERAL message 5: its last text link leads into a free record"},
    {"bucket-range", "GENERAL.HDR: bucket 2 of index 0 names a record beyond the file"},
    {"hash-link-range", "GENERAL.HDR: an index-1 chain link leads beyond the file"},
    {"hash-cycle", "GENERAL.HDR: bucket 0 of index 0 leads from 1024 back to 2048"},
    {"hdr-datastart-140", "GENERAL.HDR states a data start of 140 (records where they belong)"},
    {"text-head-range", "GENERAL message 5: its text head lies beyond GENERAL.MSG"},
    {"area-first-stale", "GENERAL.HDR: the first number is 3, which names no message"},
    {"area-highest-far", "GENERAL.HDR: the highest number is 1023 while 1024 and 2048 are in use"},
    {"area-highest-near", "GENEALOG.HDR: the highest number is 3 below the last"},
    {"hdr-dup-number", "GENERAL.HDR: message 2048's header says 1024, as message 1024's does"},
    {"text-unreferenced", "GENERAL.MSG: a text record in use that no chain reaches"},
    {"text-loop-back", "GENERAL message 1024: its last text record links back to its first"},
    {"reply-links-zeroed", "GENERAL message 5: its thread links (206, 210, 214) are 0, its parent id kept"},
    {"reply-below-parent", "GENERAL message 4: its parent id names message 1024"},
    {"free-chains", "GENERAL.HDR's free record off its chain, GENERAL.MSG's chain headed by a record in use"},
    {"bucket-garbage", "GENERAL.HDR: garbage in buckets of both indexes"},
    {"member-cycle", "GENERAL.WMB: the lowest member's left link leads back to the root"},
    {"mail-member-foreign", "MAIL.MBR: ALICE's first and last mail name BOB's messages 2 and 4"},
    {"wmb-datastart-129", "GENERAL.WMB states a data start of 129 (records where they belong)"},
    {"area-count-negative", "GENERAL.HDR: the message count is -5"},
    {"area-count-huge", "GENERAL.HDR: the message count is 2147483647"},
    {"next-number-cycle", "GENERAL message 5: its next number (202) leads back to message 2"},
    {"thread-cycle", "GENERAL message 4: its next in thread order (210) leads back to message 2"},
};

// Checked by Generate as kDamage is. "demo" excludes every other variant and all damage.
const std::vector<std::pair<std::string, std::string>> kVariants = {
    {"fresh", "CONFIG.KZ2 with every upgrade marker 0"},
    {"short", "CONFIG.KZ2 truncated to 3000 bytes"},
    {"nodes-empty", "an empty NODES.KZ2"},
    {"nodes-sys", "NODES.KZ2 only in SYS\\"},
    {"user128", "USER.KZ2 with record size 128"},
    {"user300", "USER.KZ2 with record size 300"},
    {"user60", "USER.KZ2 with record size 60 (too small for the alias field)"},
    {"alias-absent", "no ALIAS.KZ2"},
    {"alias-badformat", "ALIAS.KZ2 stating record size 128"},
    {"general-changed", "GENERAL.HDR's word 0 and value at 2 unlike its list record's"},
    {"general-anonymous", "GENERAL.HDR's byte 79 (anonymous posting) set"},
    {"general-full", "GENERAL at its maximum (its 6 messages) with auto-trim on; its oldest is kept"},
    {"demo", "the demo board alone: areas GENERAL, GENEALOG, LOCAL, SUGGEST and MAIL, directories GAMES, "
             "UTILS, UPLOADS, DOCS and PRIVATE, users ALICE, BOB and CAROL"},
};

bool IsDemo(const Options& o) { return o.variants.count("demo") > 0; }

// --- CONFIG.KZ2 ------------------------------------------------------------

json MakeConfig(const Options& o, Writer& w, bool& ok) {
  Bytes c(kConfigSize);
  bool fresh = o.variants.count("fresh") > 0;
  c.str(0, "Larkspire Test Board");
  // Generate keeps nodes between 0 and 250, so the 16-bit store cannot overflow.
  c.u16(59, static_cast<uint16_t>(o.nodes));
  c.u16(61, 1);
  c.str(155, "K:\\SYS\\");
  c.u8(710, 0x12);  // 1200 and 9600
  c.str(6209, "K:\\ATTACH\\");
  // Bytes no step touches, to show they are kept.
  for (std::size_t i = 0; i < 16; ++i) c.u8(1000 + i, 0xA5);
  // Two more marker bytes no step touches; they sit beside bytes the non-fresh block sets at 6334
  // and 6346.
  c.u8(6333, 0x5A);
  c.u8(6347, 0x5B);
  // With "fresh", every marker in this block stays at the zero of a new buffer, and the manifest
  // reports markers_set false.
  if (!fresh) {
    c.u16(6256, 10);
    c.i32(5996, 33554430);
    c.i32(6000, 33554430);
    c.i32(6004, 33554430);
    c.i32(6008, 33554430);
    c.i32(6312, 1200);
    c.u8(6320, 3);
    c.u8(6334, 1);
    c.u8(6335, 24);
    c.u8(6340, 4);
    c.u8(6346, 1);
    c.u8(6853, 1);
    c.u8(6854, 1);
    c.u8(6855, 1);
  }
  std::vector<uint8_t> bytes = c.raw();
  // Cut after every field is written, so the fields past 3000 are dropped; the manifest reports
  // the shortened size.
  if (o.variants.count("short")) bytes.resize(3000);
  // CONFIG.KZ2 is the first write, so ok is assigned here rather than combined with &&.
  ok = w.Write("CONFIG.KZ2", bytes);
  return {{"file", "CONFIG.KZ2"},
          {"size", bytes.size()},
          {"node_count", o.nodes},
          {"nodes_open", 1},
          {"system_dir", "K:\\SYS\\"},
          {"attach_dir", "K:\\ATTACH\\"},
          {"alt_dir", ""},
          {"speed_bits", 0x12},
          {"markers_set", !fresh},
          {"kept_bytes", {{"offset", 1000}, {"length", 16}, {"value", 0xA5}}}};
}

// --- lists -------------------------------------------------------------------

struct AreaSpec {
  // Each field is written into the list record at the offset its name carries.
  const char* name;
  const char* title;
  uint16_t word108;
  int32_t value110;
  const char* string114;
  int32_t value141;
  uint8_t byte145;
};

// Holds the same values as the directories' DirDefs in directories.cpp; if they differ, each
// header stops matching its list record.
struct DirSpec {
  const char* name;
  const char* title;
  uint8_t byte108;
  int32_t value110;
  uint8_t b153, b154;
  uint16_t w155, w157;
  uint8_t b159;
};

// Reads an entry back from the record itself, at the fields shared by area and directory list
// records.
json EntryJson(Bytes& r, int32_t n) {
  return {{"record", n},
          {"name", std::string(r.text(17))},
          {"data_path", std::string(r.text(26))},
          {"title", std::string(r.text(67))},
          {"byte108", r.get8(108)},
          {"value110", r.get32(110)}};
}

// Applied after the manifest is taken, so the manifest describes the intact list. rec.at throws
// for a missing name, and demo runs never get here with damage because Generate refuses that mix.
void ApplyListDamage(const Options& o, RecordBuilder& b, const std::map<std::string, int32_t>& rec) {
  if (o.damage.count("list-recsize0")) b.recordSizeField = 0;
  if (o.damage.count("list-datastart")) b.dataStartField = 100000;
  if (o.damage.count("list-huge-count")) b.UserHeader().i32(8, 0x7FFFFFFF);
  // Offset 5 is the right tree link, the same offset kFileRight names for file records.
  if (o.damage.count("list-link-range")) b.Record(rec.at("LOCAL")).i32(5, 999);
  if (o.damage.count("list-cycle")) b.Record(rec.at("MAIL")).i32(5, b.Root());
  if (o.damage.count("list-free-inuse")) b.SetFreeHeadField(rec.at("GENERAL"));
  if (o.damage.count("list-free-range")) b.SetFreeHeadField(99);
}

json MakeAreaList(const Options& o, Writer& w, bool& ok) {
  // Record order on disk differs from name order, with one free record.
  std::vector<AreaSpec> specs = {
      {"GENERAL", "General discussion", 0x0105, 1001, "SYSOP", 5000, 1},
      {"LOCAL", "Local news", 0x0007, 1003, "", 5002, 2},
      {nullptr, nullptr, 0, 0, nullptr, 0, 0},
      {"GENEALOG", "Family history", 0x0003, 1002, "HISTORIAN", 5001, 0},
      {"MAIL", "Private mail", 0x0000, 1004, "POSTMASTER", 5003, 0},
  };
  // Demo areas replace the standard ones and bring no free record.
  if (IsDemo(o)) {
    specs.clear();
    for (const DemoArea& a : kDemoAreas) specs.push_back({a.name, a.title, a.word, a.value, "", a.tag, 0});
  }
  // Damage adds list records whose name or data path must be refused.
  struct Extra {
    const char* damage;
    const char* name;
    const char* path;
  };
  // Each extra is added only when its damage is asked for. Its name or data path is what a reader
  // must refuse.
  const Extra extras[] = {{"list-dotdot", "..", "K:\\MSGS\\"},
                          {"list-slash", "A/B", "K:\\MSGS\\"},
                          {"list-path-dotdot", "DOTPATH", "K:\\MSGS\\..\\MSGS\\"},
                          {"list-unmapped-drive", "QDRIVE", "Q:\\MSGS\\"}};
  RecordBuilder b(160, 12);
  std::map<std::string, int32_t> rec;
  json entries = json::array();
  // Adds a used record and maps its name to its number; a repeated name would overwrite the
  // earlier number in rec.
  auto add = [&](const AreaSpec& s, const char* path) {
    int32_t n = b.AddRecord();
    Bytes& r = b.Record(n);
    r.str(17, s.name);
    r.str(26, path);
    r.str(67, s.title);
    r.u16(108, s.word108);
    r.i32(110, s.value110);
    r.str(114, s.string114);
    r.i32(141, s.value141);
    r.u8(145, s.byte145);
    rec[s.name] = n;
  };
  for (const AreaSpec& s : specs) {
    if (!s.name) {
      b.AddFree();
      continue;
    }
    add(s, "K:\\MSGS\\");
  }
  for (const Extra& x : extras)
    if (o.damage.count(x.damage)) add(AreaSpec{x.name, "Refused", 0, 0, "", 0, 0}, x.path);
  if (o.bigMessages > 0) add(AreaSpec{"BIG", "Benchmark area", 0x0000, 1005, "", 5004, 0}, "K:\\MSGS\\");
  b.ChainFree();
  std::vector<int32_t> order = b.BuildTree(17);
  // std::map iterates in byte order of name, so the entries come out sorted by name, not by
  // record.
  for (const auto& [name, n] : rec) {
    json e = EntryJson(b.Record(n), n);
    e["string114"] = std::string(b.Record(n).text(114));
    e["value141"] = b.Record(n).get32(141);
    e["byte145"] = b.Record(n).get8(145);
    entries.push_back(e);
  }
  json m = {{"file", "SYS/SUBBOARD.KZ2"},  {"stamp", "SYS/SUBBOARD.SQX"},
            {"stamp_mtime", kStampTime},   {"mtime", kDataTime},
            {"record_size", 160},          {"data_start", 24},
            {"records", b.Count()},        {"free", b.FreeRecords()},
            {"free_head", b.FreeHead()},   {"tree_root", b.Root()},
            {"tree_count", rec.size()},    {"insert_order", order},
            {"entries", entries}};
  ApplyListDamage(o, b, rec);
  // The stamp file is empty; only its time, kStampTime, matters.
  ok = w.Write("SYS/SUBBOARD.KZ2", b.Serialise()) && w.Write("SYS/SUBBOARD.SQX", {}, kStampTime);
  return m;
}

// Holds no free record. It makes a FILES/NAME folder for each directory, even EMPTY, before
// MakeDirectories writes files into those folders.
json MakeDirList(const Options& o, Writer& w, bool& ok) {
  std::vector<DirSpec> specs = {
      {"UPLOADS", "New uploads", 2, 2001, 1, 0, 300, 20, 1},
      {"UTILS", "Utilities", 3, 2002, 0, 1, 400, 30, 0},
      {"EMPTY", "Nothing here yet", 4, 2003, 0, 0, 0, 0, 0},
  };
  if (IsDemo(o)) {
    specs.clear();
    // Every value but value is 0, as DemoDirectories sets them, so the demo headers match these
    // records.
    for (const DemoDirectory& d : kDemoDirectories) specs.push_back({d.name, d.title, 0, d.value, 0, 0, 0, 0, 0});
  }
  RecordBuilder b(160, 12);
  std::map<std::string, int32_t> rec;
  for (const DirSpec& s : specs) {
    int32_t n = b.AddRecord();
    Bytes& r = b.Record(n);
    r.str(17, s.name);
    r.str(26, "K:\\DIRS\\");
    r.str(67, s.title);
    r.u8(108, s.byte108);
    r.i32(110, s.value110);
    r.str(114, std::string("K:\\FILES\\") + s.name + "\\");
    r.u8(153, s.b153);
    r.u8(154, s.b154);
    r.u16(155, s.w155);
    r.u16(157, s.w157);
    r.u8(159, s.b159);
    rec[s.name] = n;
    w.Folder(std::string("FILES/") + s.name);
  }
  b.ChainFree();
  std::vector<int32_t> order = b.BuildTree(17);
  json entries = json::array();
  for (const auto& [name, n] : rec) {
    json e = EntryJson(b.Record(n), n);
    e["files_path"] = std::string(b.Record(n).text(114));
    entries.push_back(e);
  }
  ok = w.Write("SYS/FILEDIR.KZ2", b.Serialise()) && w.Write("SYS/FILEDIR.SQX", {}, kStampTime);
  return {{"file", "SYS/FILEDIR.KZ2"},  {"stamp", "SYS/FILEDIR.SQX"},
          {"stamp_mtime", kStampTime},  {"mtime", kDataTime},
          {"record_size", 160},         {"data_start", 24},
          {"records", b.Count()},       {"free", b.FreeRecords()},
          {"free_head", b.FreeHead()},  {"tree_root", b.Root()},
          {"tree_count", rec.size()},   {"insert_order", order},
          {"entries", entries}};
}

// --- tree and list fixtures ----------------------------------------------------

json MakeTreeFixtures(Writer& w, bool& ok) {
  json m;
  // Seven names a..g stored out of order, tree built middle first.
  {
    RecordBuilder b(160, 12);
    // Record n holds keys[n - 1], so the insertion order maps back to keys below.
    std::vector<std::string> keys = {"e", "b", "g", "a", "d", "f", "c"};
    for (const std::string& k : keys) b.Record(b.AddRecord()).str(17, k);
    std::vector<int32_t> order = b.BuildTree(17);
    json orderKeys = json::array();
    for (int32_t n : order) orderKeys.push_back(keys[static_cast<std::size_t>(n) - 1]);
    m["names"] = {{"file", "TREES/NAMES.KZ2"}, {"record_size", 160}, {"data_start", 24},
                  {"keys", keys},             {"insert_order", order},
                  {"insert_keys", orderKeys}, {"root", b.Root()}};
    ok = ok && w.Write("TREES/NAMES.KZ2", b.Serialise());
  }
  // Files with dates: a name tree and the date list, three equal dates.
  {
    // A record size of 256 with a 256-byte user header; the manifest states data start 268 for
    // this pair.
    RecordBuilder b(256, 256);
    struct F {
      const char* name;
      uint8_t y, mo, d;
    };
    // A.ZIP, C.ZIP and F.ZIP share one date, to show how the date list orders equal dates; the
    // fourth record is free.
    const F files[] = {{"A.ZIP", 124, 3, 1}, {"B.ZIP", 124, 1, 15}, {"C.ZIP", 124, 3, 1},
                       {nullptr, 0, 0, 0},   {"D.ZIP", 123, 12, 31}, {"E.ZIP", 124, 2, 10},
                       {"F.ZIP", 124, 3, 1}};
    json names = json::array();
    for (const F& f : files) {
      if (!f.name) {
        b.AddFree();
        // A placeholder keeps names aligned with record numbers across the free record.
        names.push_back("");
        continue;
      }
      Bytes& r = b.Record(b.AddRecord());
      r.str(17, f.name);
      r.u8(204, f.y);
      r.u8(205, f.mo);
      r.u8(206, f.d);
      names.push_back(f.name);
    }
    b.ChainFree();
    std::vector<int32_t> order = b.BuildTree(17);
    std::vector<int32_t> list = b.BuildDateList(204);
    m["dates"] = {{"file", "TREES/DATES.KZ2"}, {"record_size", 256},   {"data_start", 268},
                  {"names", names},           {"insert_order", order}, {"list", list},
                  {"free", b.FreeRecords()},  {"free_head", b.FreeHead()}, {"root", b.Root()}};
    ok = ok && w.Write("TREES/DATES.KZ2", b.Serialise());
  }
  // A fresh file of 16 free records.
  {
    RecordBuilder b(160, 12);
    // Sixteen free records and no used one, so the file holds only a free chain.
    for (int i = 0; i < 16; ++i) b.AddFree();
    b.ChainFree();
    m["fresh16"] = {{"file", "TREES/FRESH16.KZ2"}, {"record_size", 160}, {"data_start", 24},
                    {"records", 16}, {"free_head", b.FreeHead()}};
    ok = ok && w.Write("TREES/FRESH16.KZ2", b.Serialise());
  }
  return m;
}

// The standard set's order files, attachment and tree and list fixtures.
bool MakeTestFixtures(Writer& w, json& manifest) {
  // Order files, read with the board folder as the current folder.
  const std::string areaOrder = "LOCAL\nGENERAL\n# comment\nNOSUCH\nLOCAL\n";
  // The reader's expected lists show its rules: the area file drops the comment, the unknown
  // NOSUCH and the repeated LOCAL. The directory file trims spaces, tabs and CRs and skips blank
  // lines.
  const std::string dirOrder = "  UTILS\t\r\nUPLOADS\r\n\r\n";
  // Holds only comments, even indented ones, so the expected value is null.
  const std::string comments = "# areas\n# none listed\n   # indented comment\n";
  if (!w.WriteText("WEBKZ.SUB", areaOrder) || !w.WriteText("WEBKZ.DIR", dirOrder) ||
      !w.WriteText("COMMENT.SUB", comments))
    return false;
  manifest["order_files"] = {
      {"WEBKZ.SUB", {{"expected", {"LOCAL", "GENERAL"}}}},
      {"WEBKZ.DIR", {{"expected", {"UTILS", "UPLOADS"}}}},
      {"COMMENT.SUB", {{"expected", nullptr}}},
  };

  // The attachment folder: the file GENERAL's message 1024 names.
  const std::string note = "Notes of the meeting, attached to GENERAL message 1024.\r\n";
  // The attachment that GENERAL's message 1024 names.
  if (!w.WriteText("ATTACH/NOTE.TXT", note)) return false;
  manifest["attachments"] = {{"folder", "ATTACH"}, {"files", {"NOTE.TXT"}}};

  bool ok = true;
  manifest["trees"] = MakeTreeFixtures(w, ok);
  return ok;
}

}  // namespace

// A fresh copy joining this file's damage names with the directory ones.
std::vector<std::pair<std::string, std::string>> DamageNames() {
  std::vector<std::pair<std::string, std::string>> all = kDamage;
  all.insert(all.end(), DirectoryDamage().begin(), DirectoryDamage().end());
  return all;
}

std::vector<std::pair<std::string, std::string>> VariantNames() {
  std::vector<std::pair<std::string, std::string>> all = kVariants;
  all.insert(all.end(), DirectoryVariants().begin(), DirectoryVariants().end());
  return all;
}

// Every option is checked before anything is written. The steps then write config, nodes, lists,
// directories, fixtures, areas and people, and finally the manifest; the first failure returns the
// writer's error text.
bool Generate(const Options& o, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  for (const std::string& d : o.damage) {
    bool known = false;
    for (const auto& k : DamageNames()) known = known || k.first == d;
    if (!known) return fail("unknown damage: " + d);
  }
  for (const std::string& v : o.variants) {
    bool known = false;
    for (const auto& k : VariantNames()) known = known || k.first == v;
    if (!known) return fail("unknown variant: " + v);
  }
  if (o.nodes < 0 || o.nodes > 250) return fail("--nodes takes 0 to 250");
  const bool demo = IsDemo(o);
  // "demo" is itself one variant, so any second variant is refused.
  if (demo && (o.variants.size() > 1 || !o.damage.empty() || o.bigMessages > 0))
    return fail("the demo variant takes no other variant, damage or --big");
  Writer w;
  w.root = o.outDir;
  std::error_code ec;
  MakeFolders(w.root, ec);
  if (ec) return fail("cannot create " + o.outDir);
  for (const char* folder : {"SYS", "MSGS", "DIRS", "ATTACH"}) w.Folder(folder);
  // TREES takes the fixtures. FULL.DAT is written to ALT/FULL; ALT/EMPTY stays empty, since
  // EMPTYALT.DAT is written under FILES/UPLOADS.
  if (!demo)
    for (const char* folder : {"TREES", "ALT/FULL", "ALT/EMPTY"}) w.Folder(folder);

  json manifest;
  bool ok = true;
  manifest["config"] = MakeConfig(o, w, ok);
  if (!ok) return fail(w.error);

  // One 128-byte record more than the node count: 2 nodes give 384 bytes, which is 3 records.
  std::vector<uint8_t> nodes(static_cast<std::size_t>(o.nodes + 1) * 128, 0);
  if (o.variants.count("nodes-empty")) nodes.clear();
  std::string nodesAt = o.variants.count("nodes-sys") ? "SYS/NODES.KZ2" : "NODES.KZ2";
  if (!w.Write(nodesAt, nodes)) return fail(w.error);
  manifest["nodes"] = {{"file", nodesAt}, {"records", nodes.size() / 128}};

  manifest["lists"]["areas"] = MakeAreaList(o, w, ok);
  if (!ok) return fail(w.error);
  // Runs before MakeDirectories, whose files land in the FILES folders this step creates.
  manifest["lists"]["directories"] = MakeDirList(o, w, ok);
  if (!ok) return fail(w.error);
  manifest["directories"] = MakeDirectories(o, w, ok);
  if (!ok) return fail(w.error);

  if (!demo && !MakeTestFixtures(w, manifest)) return fail(w.error);

  manifest["areas"] = MakeAreas(o, w, ok);
  if (!ok) return fail(w.error);
  manifest["people"] = MakePeople(o, w, ok);
  if (!ok) return fail(w.error);

  // drive_map ties drive K to the absolute output folder.
  manifest["board"] = {{"drive", "K"},
                       {"drive_map", "K=" + fs::absolute(w.root).string()},
                       {"nodes", o.nodes},
                       {"variants", o.variants},
                       {"damage", o.damage},
                       {"data_mtime", kDataTime}};
  manifest["files"] = w.files;
  // The manifest is written by a plain stream, not through the Writer, so it is missing from its
  // own files list.
  std::ofstream out(w.root / "manifest.json", std::ios::trunc);
  out << manifest.dump(2) << "\n";
  out.close();
  // Reuses ec from MakeFolders; since that was checked, a set ec here can only mean the
  // permissions call failed.
  fs::permissions(w.root / "manifest.json", kFileMode, ec);
  if (!out || ec) return fail("cannot write manifest.json");
  return true;
}

}  // namespace kzgen
