// kzdump: prints a data-set file in readable form, one "key: value" line
// per header field and one line per record.
//   kzdump [--kind config|nodes|chat|areas|dirs|tree|records] FILE
// Without --kind the file name decides (CONFIG.KZ2, NODES.KZ2, CHAT.KZ2,
// SUBBOARD.KZ2, FILEDIR.KZ2; anything else is a record file).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kz/area_list.h"
#include "kz/config.h"
#include "kz/le_view.h"
#include "kz/text_units.h"
#include "kz/tree.h"

using namespace lark::kz;

namespace {

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

void DumpConfig(ConstByteView v) {
  std::printf("kind: config\nsize: %zu\n", v.size());
  if (v.size() < kConfigSize) std::printf("warning: short record (%zu of %zu bytes)\n", v.size(), kConfigSize);
  std::printf("node_count: %d\n", v.I16(cfg::kNodeCount));
  std::printf("nodes_open: %d\n", v.I16(cfg::kNodesOpen));
  std::printf("system_dir: %s\n", Quote(v.PStr(cfg::kSystemDir, cfg::kSystemDirField)).c_str());
  std::printf("alt_dir: %s\n", Quote(v.PStr(cfg::kAltDir, cfg::kAltDirField)).c_str());
  std::printf("speed_bits: %u\n", v.U8(cfg::kSpeedBits));
  std::printf("attach_dir: %s\n", Quote(v.PStr(cfg::kAttachDir, cfg::kAttachDirField)).c_str());
  std::printf("word6256: %u\n", v.U16(cfg::kWord6256));
  std::printf("long5996: %d\nlong6000: %d\nlong6004: %d\nlong6008: %d\n", v.I32(cfg::kLong5996),
              v.I32(cfg::kLong6000), v.I32(cfg::kLong6004), v.I32(cfg::kLong6008));
  std::printf("byte6307: %u\n", v.U8(cfg::kByte6307));
  std::printf("lowest_speed: %d\nspeed_class: %u\n", v.I32(cfg::kLowestSpeed), v.U8(cfg::kSpeedClass));
  std::printf("block6334:");
  for (std::size_t i = 6334; i <= 6346; ++i) std::printf(" %u", v.U8(i));
  std::printf("\nmarker_step2: %u\nmarker_step3: %u\nmarker_step4: %u\nmarker_step5: %u\n",
              v.U8(cfg::kMarkStep2), v.U8(cfg::kMarkStep3), v.U8(cfg::kMarkStep4), v.U8(cfg::kMarkStep5));
}

void DumpPlain(const char* kind, ConstByteView v, std::size_t recordSize) {
  std::printf("kind: %s\nsize: %zu\nrecord_size: %zu\nrecords: %zu\n", kind, v.size(), recordSize,
              v.size() / recordSize);
  for (std::size_t n = 0; n < v.size() / recordSize; ++n) {
    bool zero = true;
    for (uint8_t b : v.Sub(n * recordSize, recordSize)) zero = zero && b == 0;
    std::printf("record %zu: %s\n", n, zero ? "zero" : "data");
  }
}

enum class Kind { kAreas, kDirs, kTree, kRecords };

void DumpListRecord(Kind kind, ConstByteView r) {
  std::printf(" left=%d right=%d name=%s data_path=%s title=%s byte108=%u", r.I32(kNodeLeft),
              r.I32(kNodeRight), Quote(r.PStr(listrec::kName, listrec::kNameField)).c_str(),
              Quote(r.PStr(listrec::kDataPath, listrec::kDataPathField)).c_str(),
              Quote(r.PStr(listrec::kTitle, listrec::kTitleField)).c_str(), r.U8(listrec::kWord108));
  if (kind == Kind::kAreas) {
    std::printf(" word108=%u value110=%d string114=%s value141=%d byte145=%u", r.U16(listrec::kWord108),
                r.I32(listrec::kValue110),
                Quote(r.PStr(listrec::kString114, listrec::kAreaString114Field)).c_str(),
                r.I32(listrec::kValue141), r.U8(listrec::kByte145));
  } else {
    std::printf(" value110=%d files_path=%s byte153=%u byte154=%u word155=%u word157=%u byte159=%u",
                r.I32(listrec::kValue110),
                Quote(r.PStr(listrec::kString114, listrec::kFilesPathField)).c_str(),
                r.U8(listrec::kByte153), r.U8(listrec::kByte154), r.U16(listrec::kWord155),
                r.U16(listrec::kWord157), r.U8(listrec::kByte159));
  }
}

int DumpRecordFile(Kind kind, ConstByteView v) {
  static const char* names[] = {"areas", "dirs", "tree", "records"};
  std::printf("kind: %s\nsize: %zu\n", names[static_cast<int>(kind)], v.size());
  if (v.size() < kFileHeaderSize) {
    std::printf("error: shorter than the 12-byte header\n");
    return 1;
  }
  uint16_t rs = v.U16(2);
  int32_t ds = v.I32(4);
  std::printf("version: %u\nrecord_size: %u\ndata_start: %d\nfree_head: %d\n", v.U16(0), rs, ds, v.I32(8));
  if (rs < kLinkPrefixSize || ds < static_cast<int32_t>(kFileHeaderSize) || static_cast<std::size_t>(ds) > v.size()) {
    std::printf("error: record size or data start does not fit the file\n");
    return 1;
  }
  std::size_t count = (v.size() - static_cast<std::size_t>(ds)) / rs;
  std::printf("records: %zu\n", count);
  bool tree = kind != Kind::kRecords && ds >= 24;
  if (tree)
    std::printf("tree_root: %d\ntree_list_head: %d\ntree_count: %d\n", v.I32(12), v.I32(16), v.I32(20));
  for (std::size_t n = 1; n <= count; ++n) {
    ConstByteView r = v.Sub(static_cast<std::size_t>(ds) + (n - 1) * rs, rs);
    std::printf("record %zu:", n);
    if (r.U8(0) == kFreeMark) {
      std::printf(" free next=%d\n", r.I32(2));
      continue;
    }
    std::printf(" status=%u", r.U8(0));
    if (kind == Kind::kAreas || kind == Kind::kDirs) {
      DumpListRecord(kind, r);
    } else if (kind == Kind::kTree && rs >= 26) {
      std::printf(" left=%d right=%d prev=%d next=%d key17=%s", r.I32(kNodeLeft), r.I32(kNodeRight),
                  r.I32(kNodePrev), r.I32(kNodeNext), Quote(r.PStr(17, 26)).c_str());
      if (rs >= 207)
        std::printf(" date204=%u-%u-%u", r.U8(204) + 1900u, r.U8(205), r.U8(206));
    } else {
      std::printf(" bytes=");
      for (std::size_t i = 0; i < rs && i < 32; ++i) std::printf("%02X", r.U8(i));
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind, path;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--kind" && i + 1 < argc)
      kind = argv[++i];
    else if (path.empty())
      path = argv[i];
    else
      path.clear(), i = argc;
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: kzdump [--kind config|nodes|chat|areas|dirs|tree|records] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kzdump: cannot open %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ConstByteView v(bytes);
  if (kind.empty()) {
    std::string base = Upper(path.substr(path.find_last_of("/\\") + 1));
    kind = base == "CONFIG.KZ2"     ? "config"
           : base == "NODES.KZ2"    ? "nodes"
           : base == "CHAT.KZ2"     ? "chat"
           : base == "SUBBOARD.KZ2" ? "areas"
           : base == "FILEDIR.KZ2"  ? "dirs"
                                    : "tree";
  }
  std::printf("file: %s\n", path.c_str());
  if (kind == "config") return DumpConfig(v), 0;
  if (kind == "nodes") return DumpPlain("nodes", v, kNodeRecordSize), 0;
  if (kind == "chat") return DumpPlain("chat", v, kChatRecordSize), 0;
  if (kind == "areas") return DumpRecordFile(Kind::kAreas, v);
  if (kind == "dirs") return DumpRecordFile(Kind::kDirs, v);
  if (kind == "tree") return DumpRecordFile(Kind::kTree, v);
  if (kind == "records") return DumpRecordFile(Kind::kRecords, v);
  std::fprintf(stderr, "kzdump: unknown kind %s\n", kind.c_str());
  return 2;
}
