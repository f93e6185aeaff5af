// libFuzzer target over the engine's readers: the input is written as a
// record file and read as an area list, as a record file of any format
// (records, links, tree search) and as a data-set path. Nothing may crash,
// hang or change the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kz/area_list.h"
#include "kz/config.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/tree.h"

using namespace lark::kz;

namespace {

// The name carries the process id, so fuzzer processes running side by side each write their own
// file; it is built once and reused for every input.
const std::string& Path() {
  static const std::string p = "/tmp/kz_fuzz_" + std::to_string(::getpid()) + ".KZ2";
  return p;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ReadAsList() {
  AreaList l;
  if (!l.Load(Path(), "", "")) return;
  ListRecord r;
  // Indices 0 and Count()+1 lie outside the 1-based range, so reads just past both ends are
  // exercised too.
  for (int32_t i = 0; i <= l.Count() + 1; ++i) l.ReadRecord(i, r);
  for (const char* name : {"GENERAL", "GEN", "CAL", "A"}) {
    // FindWithFallbacks answers 0 when no name matches, so only a found entry is read.
    if (int32_t i = l.FindWithFallbacks(name)) l.ReadRecord(i, r);
  }
  l.Close();
}

void ReadAsRecordFile() {
  RecordFile f;
  if (!f.Open(Path())) return;
  std::vector<uint8_t> rec(f.RecordSize());
  // At most 64 records are read, so a file stating a huge count cannot make one run slow.
  int32_t n = f.RecordCount() < 64 ? f.RecordCount() : 64;
  LinkPrefix l;
  for (int32_t i = 0; i <= n + 1; ++i) {
    f.Read(i, rec);
    f.ReadLink(i, l);
  }
  // The key holds "LOCAL" at offset 17 in a 9-byte field, where a list record keeps its name.
  if (f.DataStart() >= 24) {
    std::vector<uint8_t> key(f.RecordSize(), 0);
    ByteView(key).SetPStr(17, 9, "LOCAL");
    TreeSearch(f, key, StringKeyCompare(17, 9));
    TreeSearch(f, key, DateKeyCompare(0));
  }
  f.NextToAllocate();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Sleeps do nothing, syncing is off and log lines are dropped for every input.
  SetSleeper([](int) {});
  SetSyncEnabled(false);
  SetLogSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ReadAsList();
  ReadAsRecordFile();
  // The path functions see at most the first 300 input bytes.
  std::string text(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  DriveMap drives = DriveMap::Parse("K=/srv/bbs");
  DataPathToHost(text, "/board", drives);
  NormaliseDirName(text);
  // Every reader above only reads: the file must still match the input byte for byte.
  if (ReadAll(Path()) != std::vector<uint8_t>(data, data + size)) std::abort();
  std::array<uint8_t, kConfigSize> config{};
  // The record starts zeroed, so input shorter than 6858 bytes leaves the rest zero.
  for (size_t i = 0; i < size && i < config.size(); ++i) config[i] = data[i];
  UpgradeConfigRecord(config);
  ::unlink(Path().c_str());
  return 0;
}
