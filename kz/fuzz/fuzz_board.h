// What the engine's fuzz targets share: a reader of the fuzzer's bytes, the
// bare header of a record file, and a board folder made by kzgen under /tmp
// with the engine loaded on it and one client handle. The folder is removed
// when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kz/area_format.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/handle.h"
#include "kz/io_state.h"
#include "kz/shared_state.h"
#include "kz/text_units.h"
#include "kzgen/generator.h"

namespace kz_fuzz {

// The fuzzer's bytes read front to back; past the end every byte is 0.
class Input {
 public:
  Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  uint8_t U8() { return at_ < n_ ? d_[at_++] : 0; }
  int32_t I32() {
    uint32_t v = U8();
    v |= static_cast<uint32_t>(U8()) << 8;
    v |= static_cast<uint32_t>(U8()) << 16;
    v |= static_cast<uint32_t>(U8()) << 24;
    return static_cast<int32_t>(v);
  }
  void Fill(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = U8();
  }
  // Appends `count` records of `size` bytes taken from the input.
  void AddRecords(std::vector<uint8_t>& file, int count, size_t size) {
    const size_t at = file.size();
    file.resize(at + static_cast<size_t>(count) * size);
    Fill(file.data() + at, static_cast<size_t>(count) * size);
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t at_ = 0;
};

// A record file without records: version 10, the header stating
// `statedSize` and `statedStart`, zeros up to `dataStart`.
inline std::vector<uint8_t> RecordFileBytes(uint16_t statedSize, int32_t statedStart, int32_t dataStart) {
  std::vector<uint8_t> b(static_cast<size_t>(dataStart), 0);
  lark::kz::StoreLe16(b.data(), 10);
  lark::kz::StoreLe16(b.data() + 2, statedSize);
  lark::kz::StoreLe32(b.data() + 4, static_cast<uint32_t>(statedStart));
  return b;
}
inline std::vector<uint8_t> RecordFileBytes(uint16_t recordSize, int32_t dataStart) {
  return RecordFileBytes(recordSize, dataStart, dataStart);
}

// Reads a whole file into `out` (reused between calls); false when it
// cannot be read.
inline bool ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& out) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return false;
  out.resize(static_cast<size_t>(size));
  std::ifstream in(path, std::ios::binary);
  return in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)).gcount() ==
         static_cast<std::streamsize>(size);
}

// GENERAL's three files as the area targets read them from the input:
// counts of header, text and member records (each below `maxRecords`), a
// count of index patches, the patches (u16 entry of the 2048 bucket
// entries, i32 record), the 128-byte area header, then the records.
struct AreaFiles {
  std::vector<uint8_t> hdr, msg, mbr;
  int headers = 0, texts = 0, members = 0;
};
inline AreaFiles AreaFromInput(Input& in, int maxRecords) {
  using namespace lark::kz;
  AreaFiles a;
  a.headers = in.U8() % maxRecords;
  a.texts = in.U8() % maxRecords;
  a.members = in.U8() % maxRecords;
  const int patches = in.U8() % 16;
  a.hdr = RecordFileBytes(kHdrRecordSize, kHdrDataStart);
  for (int i = 0; i < patches; ++i) {
    uint16_t entry = static_cast<uint16_t>((in.U8() | (in.U8() << 8)) % 2048);
    StoreLe32(a.hdr.data() + kIndexOffset[0] + 4 * entry, static_cast<uint32_t>(in.I32()));
  }
  in.Fill(a.hdr.data() + kSubtypeOffset, kSubtypeSize);
  in.AddRecords(a.hdr, a.headers, kHdrRecordSize);
  a.msg = RecordFileBytes(kTextRecordSize, kTextDataStart);
  in.AddRecords(a.msg, a.texts, kTextRecordSize);
  a.mbr = RecordFileBytes(kMemberRecordSize, kMemberDataStart);
  in.Fill(a.mbr.data() + 12, 12);  // the tree header
  in.AddRecords(a.mbr, a.members, kMemberRecordSize);
  return a;
}

class Board {
 public:
  ~Board() {
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  // A quiet engine (no pauses, no syncs, no log) and the standard data set
  // in /tmp/<name>_<pid>, its drive K mapped; aborts on failure.
  void Generate(std::string_view name) {
    lark::kz::SetSleeper([](int) {});
    lark::kz::SetSyncEnabled(false);
    lark::kz::SetLogSink([](std::string_view) {});
    dir_ = "/tmp/" + std::string(name) + "_" + std::to_string(::getpid());
    kzgen::Options o;
    o.outDir = dir_;
    std::string error;
    if (!kzgen::Generate(o, &error)) std::abort();
    ::setenv("KZDRIVES", ("K=" + dir_).c_str(), 1);
    lark::kz::DriveMap::ReloadForTests();
  }

  // Loads the engine's shared state on the folder and makes the handle;
  // false when either fails.
  bool Load() {
    lark::kz::EngineLock lock;
    std::string error;
    if (!lark::kz::Shared().Load(dir_, "", "", &error)) return false;
    handle_ = lark::kz::Handle::Create();
    return handle_ != nullptr;
  }

  const std::string& Dir() const { return dir_; }
  lark::kz::Handle& Handle() { return *handle_; }

  void Write(const std::string& rel, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(dir_ + "/" + rel, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteArea(const AreaFiles& a) const {
    Write("MSGS/GENERAL.HDR", a.hdr);
    Write("MSGS/GENERAL.MSG", a.msg);
    Write("MSGS/GENERAL.WMB", a.mbr);
  }
  std::vector<uint8_t> Read(const std::string& rel) const {
    std::vector<uint8_t> bytes;
    ReadWhole(dir_ + "/" + rel, bytes);
    return bytes;
  }

  // Remembers the bytes of every file but those `mine` claims (relative
  // paths), for OthersUnchanged.
  void KeepOthers(std::function<bool(const std::string&)> mine) {
    mine_ = std::move(mine);
    others_.clear();
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      std::string rel = e.path().string().substr(dir_.size() + 1);
      if (mine_(rel)) continue;
      if (!ReadWhole(e.path(), others_[rel])) std::abort();
    }
  }
  // True when every remembered file still has its bytes and no other file
  // was added.
  bool OthersUnchanged() {
    size_t seen = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = e.path().string().substr(dir_.size() + 1);
      if (mine_(rel)) continue;
      auto it = others_.find(rel);
      if (it == others_.end() || !ReadWhole(e.path(), scratch_) || scratch_ != it->second) return false;
      ++seen;
    }
    return seen == others_.size();
  }

 private:
  std::string dir_;
  lark::kz::Handle* handle_ = nullptr;
  std::function<bool(const std::string&)> mine_;
  std::map<std::string, std::vector<uint8_t>> others_;
  std::vector<uint8_t> scratch_;
};

}  // namespace kz_fuzz
