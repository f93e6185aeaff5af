// The area and directory lists: SUBBOARD.KZ2 (list 1, message areas) and
// FILEDIR.KZ2 (list 2, file directories), record files of 160-byte list
// records with a name tree. Each is loaded once per process into a RAM list
// in name order, optionally reduced and reordered by an order file, and
// answers look-ups by exact, prefix and substring name. When the engine
// neither changed nor reordered a list, closing it stamps SUBBOARD.SQX or
// FILEDIR.SQX with the list file's modification time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kz/record_file.h"

namespace lark::kz {

inline constexpr uint16_t kListRecordSize = 160;
inline constexpr int32_t kListDataStart = 24;
inline constexpr std::size_t kRamEntrySize = 16;

// Offsets in a list record.
namespace listrec {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kName = 17;       // short string, 9 bytes (8 characters)
inline constexpr std::size_t kNameField = 9;
inline constexpr std::size_t kDataPath = 26;   // 41 bytes
inline constexpr std::size_t kDataPathField = 41;
inline constexpr std::size_t kTitle = 67;      // 41 bytes
inline constexpr std::size_t kTitleField = 41;
inline constexpr std::size_t kWord108 = 108;   // areas: word; directories: byte
inline constexpr std::size_t kValue110 = 110;
inline constexpr std::size_t kString114 = 114; // areas: 26 bytes; directories: files path, 39
inline constexpr std::size_t kAreaString114Field = 26;
inline constexpr std::size_t kFilesPathField = 39;
inline constexpr std::size_t kValue141 = 141;  // areas
inline constexpr std::size_t kByte145 = 145;   // areas
inline constexpr std::size_t kByte153 = 153;   // directories
inline constexpr std::size_t kByte154 = 154;
inline constexpr std::size_t kWord155 = 155;
inline constexpr std::size_t kWord157 = 157;
inline constexpr std::size_t kByte159 = 159;
}  // namespace listrec

using ListRecord = std::array<uint8_t, kListRecordSize>;

class ByteView;
class ConstByteView;
// The fields of an area header (`Subtype`) that its list record repeats:
// title, word 0, value 2, the string at 47, value 108, byte 112.
void CopySubtypeToListRecord(ConstByteView subtype, ByteView rec);
// The fields of a directory header that its list record repeats: title,
// byte 12, value 13, the files path as stored, bytes 134, 135 and 146,
// words 136 and 140.
void CopyDirHeaderToListRecord(ConstByteView dirHeader, ByteView rec);

enum class ListKind { kAreas = 1, kDirectories = 2 };
// The exports number the lists two ways: 0 areas / 1 directories, and
// 1 areas / 2 directories. Other values answer nullopt.
std::optional<ListKind> ListFromZeroOne(int32_t n) noexcept;
std::optional<ListKind> ListFromOneTwo(int32_t n) noexcept;

struct RamEntry {
  uint16_t record = 0;  // list record number; 0 = taken out
  std::string name;     // at most 8 characters
  uint8_t byte108 = 0;
  int32_t value110 = 0;
  // The 16-byte form: u16 record, name (9), byte, i32.
  void ToBytes(std::span<uint8_t, kRamEntrySize> out) const noexcept;
};

class AreaList {
 public:
  AreaList() = default;
  AreaList(const AreaList&) = delete;
  AreaList& operator=(const AreaList&) = delete;

  // Opens the list file (format 160/24), walks its tree in order and
  // applies the order file (a host path relative to the current folder;
  // empty or unreadable = none). `stampHost` names the .SQX file stamped at
  // close. False when the list file cannot be opened.
  bool Load(const std::string& listHost, const std::string& stampHost,
            const std::string& orderFile);
  // Flushes, notes the list file's time, closes, and stamps the .SQX file
  // when it exists and the list is neither changed nor ordered.
  void Close();

  bool IsLoaded() const noexcept { return file_.IsOpen(); }
  bool Changed() const noexcept { return changed_; }
  bool Ordered() const noexcept { return ordered_; }
  void MarkChanged() noexcept { changed_ = true; }
  RecordFile& File() noexcept { return file_; }

  int32_t Count() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // Entry `index` (1-based); null outside 1..Count().
  const RamEntry* Entry(int32_t index) const noexcept;
  // Exact look-up ignoring case: the RAM index or 0. An empty name is 0.
  int32_t FindIndex(std::string_view name) const;
  // The fallbacks after the exact look-up (unordered lists only), the
  // case-sensitive prefix scan (an exact-length name wins) and the
  // case-sensitive substring scan, skipping taken-out entries: the RAM index
  // or 0.
  int32_t FindWithFallbacks(std::string_view typed) const;

  // Reads the list record of RAM entry `index`. It is used only when it is
  // in use and carries the entry's name; otherwise the tree is searched by
  // that name and the entry's record number corrected. False (and zeros)
  // when neither gives the record.
  bool ReadRecord(int32_t index, ListRecord& out);

  // Sets an entry's byte and value; answers true when either differed (the
  // list is then marked changed). False when no entry has that name.
  bool RefreshEntry(std::string_view name, uint8_t byte108, int32_t value110, bool* differed);
  // Adds an entry (name, byte 0, value 0, record) in case-sensitive name
  // order; nothing when the name is present. Removes an entry by name.
  bool AddEntry(std::string_view name, uint16_t record);
  bool RemoveEntry(std::string_view name);

 private:
  void WalkTree();
  void ApplyOrderFile(const std::string& orderFile);

  RecordFile file_;
  std::string stampHost_;
  std::vector<RamEntry> entries_;
  bool changed_ = false;
  bool ordered_ = false;
};

// Both lists and the one-record cache of list records they share.
class ListSet {
 public:
  AreaList& List(ListKind k) noexcept { return k == ListKind::kAreas ? areas_ : dirs_; }

  // The list record of RAM entry `index` through the cache; zeros when the
  // index is outside the list, the entry is taken out or the record cannot
  // be read. Answers true when a record was given.
  bool GetListRecord(ListKind k, int32_t index, ListRecord& out);
  // Finds a list record by typed name with the fallbacks: the cache when it
  // holds list k and a record of exactly that name, then the list's
  // look-ups; the record is read into the cache. Answers the RAM index, or
  // 0 (zeros in `out`).
  int32_t FindListRecord(ListKind k, std::string_view typed, ListRecord& out);

  // Refreshes an entry from a header (areas: low byte of word 0 and the
  // value at 2; directories: byte 12 and the value at 13), emptying the
  // cache when it holds that entry.
  void RefreshEntry(ListKind k, std::string_view name, uint8_t byte108, int32_t value110);
  bool AddEntry(ListKind k, std::string_view name, uint16_t record);
  bool RemoveEntry(ListKind k, std::string_view name);

  void InvalidateCache() noexcept { cacheValid_ = false; }
  void CloseAll();

 private:
  AreaList areas_;
  AreaList dirs_;
  bool cacheValid_ = false;
  ListKind cacheList_ = ListKind::kAreas;
  int32_t cacheIndex_ = 0;
  ListRecord cache_{};
};

}  // namespace lark::kz
