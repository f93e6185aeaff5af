// Area and directory lists: the in-order load, the order file, look-ups,
// entry changes and the .SQX stamp.
#include "kz/area_list.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "kz/area_format.h"
#include "kz/dir_format.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/text_units.h"
#include "kz/tree.h"
#include "platform/paths.h"

namespace lark::kz {
namespace {

// An order file is read up to this many bytes (1 MiB); anything after that is ignored, so a line
// may be cut at the end.
constexpr std::size_t kOrderFileLimit = 1 << 20;

std::string NameOf(ConstByteView rec) {
  return std::string(rec.PStr(listrec::kName, listrec::kNameField));
}

}  // namespace

std::optional<ListKind> ListFromZeroOne(int32_t n) noexcept {
  if (n == 0) return ListKind::kAreas;
  if (n == 1) return ListKind::kDirectories;
  return std::nullopt;
}

std::optional<ListKind> ListFromOneTwo(int32_t n) noexcept {
  if (n == 1) return ListKind::kAreas;
  if (n == 2) return ListKind::kDirectories;
  return std::nullopt;
}

// The whole entry is zeroed first, so bytes the fields do not cover are 0. The name goes in as a
// short string in 9 bytes at offset 2, which leaves room for at most 8 characters.
void RamEntry::ToBytes(std::span<uint8_t, kRamEntrySize> out) const noexcept {
  ByteView v(out.data(), out.size());
  v.Fill(0, kRamEntrySize, 0);
  v.SetU16(0, record);
  v.SetPStr(2, 9, name);
  v.SetU8(11, byte108);
  v.SetI32(12, value110);
}

// Closing first stamps and resets any list already loaded. The stamp path is kept only once the
// open succeeds. A missing or unusable order file does not fail the load: the list then stays in
// tree order.
bool AreaList::Load(const std::string& listHost, const std::string& stampHost,
                    const std::string& orderFile) {
  Close();
  OpenOptions opts;
  opts.recordSize = kListRecordSize;
  opts.dataStart = kListDataStart;
  if (!file_.Open(listHost, opts)) return false;
  stampHost_ = stampHost;
  WalkTree();
  if (!orderFile.empty()) ApplyOrderFile(orderFile);
  return true;
}

// Walks the tree in order with an explicit stack of pending right links, so entries come out in
// the tree's key order. Any damage, read failure or change of the I/O error counter empties the
// stack and ends the walk; entries already taken stay.
void AreaList::WalkTree() {
  entries_.clear();
  TreeHeader t;
  if (!file_.ReadTreeHeader(t)) return;
  const int32_t records = file_.RecordCount();
  // At most tree-count entries, and never more than the records visited.
  const int64_t limit = std::max<int32_t>(t.count, 0);
  std::unordered_set<int32_t> visited;
  struct Frame {
    int32_t right;
    RamEntry entry;
    bool usable;
  };
  std::vector<Frame> stack;
  const int32_t start = IoErrorCount();
  ListRecord rec;
  int32_t cur = t.root;
  for (;;) {
    while (cur != 0) {
      // A link outside 1..record count, or a record seen before (a loop), counts as one bad-record
      // failure and stops the walk.
      if (cur < 1 || cur > records || !visited.insert(cur).second) {
        RecordIoFailure(kErrBadRecord);
        LogLine("Tree of " + file_.Path() + " has a damaged link to record " + std::to_string(cur));
        cur = 0;
        stack.clear();
        break;
      }
      if (!file_.Read(cur, rec) || IoErrorCount() != start) {
        stack.clear();
        cur = 0;
        break;
      }
      ConstByteView v(rec);
      Frame f;
      f.right = v.I32(kNodeRight);
      // Entries hold 16-bit record numbers, so a record above 65535 is still walked through but
      // never becomes an entry. It does not count toward the limit.
      f.usable = cur <= 65535;
      f.entry.record = static_cast<uint16_t>(cur <= 65535 ? cur : 0);
      f.entry.name = NameOf(v);
      f.entry.byte108 = v.U8(listrec::kWord108);
      f.entry.value110 = v.I32(listrec::kValue110);
      stack.push_back(std::move(f));
      cur = v.I32(kNodeLeft);
    }
    // The limit counts entries added, so a tree header count of 0 or below yields no entries even
    // when records are linked.
    if (stack.empty() || static_cast<int64_t>(entries_.size()) >= limit) break;
    Frame f = std::move(stack.back());
    stack.pop_back();
    if (f.usable) entries_.push_back(std::move(f.entry));
    cur = f.right;
  }
}

// Each non-blank line not starting with '#' names an entry, found case-insensitively (trailing CR
// and blanks removed). Entries are taken in line order, and every entry the file does not name is
// dropped. Example: loaded A, B, C and lines "C", "A", "c" give C, A. The third line finds C
// already taken (record 0), and B is gone.
void AreaList::ApplyOrderFile(const std::string& orderFile) {
  auto path = ResolveExisting(platform::ToSlash(orderFile));
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;
  std::string text;
  text.resize(kOrderFileLimit);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<RamEntry> taken;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    // The lookup runs while entries_ is still in tree order with ordered_ false, so the binary
    // search stays valid.
    int32_t i = FindIndex(line);
    if (i == 0) continue;
    RamEntry& e = entries_[static_cast<std::size_t>(i) - 1];
    if (e.record == 0) continue;  // taken already: the first occurrence wins
    taken.push_back(e);
    e.record = 0;
  }
  if (taken.empty()) {
    // Nothing matched: the list stays as loaded. Undo nothing, since no
    // entry was marked.
    return;
  }
  entries_ = std::move(taken);
  // From here on FindIndex scans linearly, and Close does not stamp the .SQX file.
  ordered_ = true;
}

// The modification time is read after the sync and before the close. It is copied to the stamp
// file only when the list was neither changed in memory nor reordered.
void AreaList::Close() {
  if (file_.IsOpen()) {
    file_.SyncNow();
    timespec t{};
    bool haveTime = file_.ModifiedTime(t) == 0;
    file_.Close();
    if (haveTime && !changed_ && !ordered_ && !stampHost_.empty()) {
      // A missing stamp file is never created.
      if (auto stamp = ResolveExisting(stampHost_); stamp && HostFileExists(*stamp))
        SetFileTime(*stamp, t);
    }
  }
  entries_.clear();
  stampHost_.clear();
  changed_ = false;
  ordered_ = false;
}

const RamEntry* AreaList::Entry(int32_t index) const noexcept {
  if (index < 1 || index > Count()) return nullptr;
  return &entries_[static_cast<std::size_t>(index) - 1];
}

// Answers the 1-based index of a case-insensitive match, or 0. Example: entries "AREA", "BETA" and
// name "beta": mid 1 compares greater (3), so lo becomes 2; mid 2 is equal and the answer is 2.
int32_t AreaList::FindIndex(std::string_view name) const {
  if (name.empty()) return 0;
  if (!ordered_) {
    int32_t lo = 1, hi = Count();
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      int c = CompareText(name, entries_[static_cast<std::size_t>(mid) - 1].name);
      if (c == 2) return mid;
      if (c == 1)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
  }
  // Ordered lists are scanned; an unordered list in case-sensitive order can
  // hide a mixed-case name from the case-insensitive binary search.
  for (int32_t i = 1; i <= Count(); ++i)
    if (CompareText(name, entries_[static_cast<std::size_t>(i) - 1].name) == 2) return i;
  return 0;
}

// Tries three ways in turn. First an exact case-insensitive match (unordered lists only). Then a
// case-sensitive prefix match, where a full-length match wins at once and otherwise the first
// prefix match in list order. Last, a case-sensitive substring. Entries with record 0 are skipped
// in the last two.
int32_t AreaList::FindWithFallbacks(std::string_view typed) const {
  if (typed.empty()) return 0;
  if (!ordered_) {
    if (int32_t i = FindIndex(typed)) return i;
  }
  int32_t first = 0;
  for (int32_t i = 1; i <= Count(); ++i) {
    const RamEntry& e = entries_[static_cast<std::size_t>(i) - 1];
    // The size test excludes names shorter than the typed text, since compare would otherwise
    // compare only their shorter substring.
    if (e.record == 0 || e.name.compare(0, typed.size(), typed) != 0 || e.name.size() < typed.size())
      continue;
    if (e.name.size() == typed.size()) return i;
    if (first == 0) first = i;
  }
  if (first != 0) return first;
  for (int32_t i = 1; i <= Count(); ++i) {
    const RamEntry& e = entries_[static_cast<std::size_t>(i) - 1];
    if (e.record != 0 && e.name.find(typed) != std::string::npos) return i;
  }
  return 0;
}

// The stored record number is trusted only when that record is in use and still carries the
// entry's name. Otherwise the name is searched in the tree and the entry's record number is
// updated to the record found. On any failure out is all zeros.
bool AreaList::ReadRecord(int32_t index, ListRecord& out) {
  out.fill(0);
  if (index < 1 || index > Count()) return false;
  RamEntry& e = entries_[static_cast<std::size_t>(index) - 1];
  if (e.record == 0) return false;
  ListRecord rec;
  if (file_.Read(e.record, rec)) {
    ConstByteView v(rec);
    if (v.U8(listrec::kStatus) != kFreeMark && NameOf(v) == e.name) {
      out = rec;
      return true;
    }
  }
  // The board changed the list since the load: find the name in the tree.
  ListRecord key{};
  ByteView(key).SetPStr(listrec::kName, listrec::kNameField, e.name);
  TreeSearchResult s = TreeSearch(file_, key, StringKeyCompare(listrec::kName, listrec::kNameField));
  if (s.code != kKeyEqual || s.record < 1 || s.record > 65535 ||
      ConstByteView(key).U8(listrec::kStatus) == kFreeMark) {
    out.fill(0);
    return false;
  }
  e.record = static_cast<uint16_t>(s.record);
  out = key;
  return true;
}

// Sets changed_ only when a value actually differs, and that alone suppresses the stamp at Close.
bool AreaList::RefreshEntry(std::string_view name, uint8_t byte108, int32_t value110,
                            bool* differed) {
  if (differed) *differed = false;
  int32_t i = FindIndex(name);
  if (i == 0) return false;
  RamEntry& e = entries_[static_cast<std::size_t>(i) - 1];
  if (e.byte108 != byte108 || e.value110 != value110) {
    e.byte108 = byte108;
    e.value110 = value110;
    changed_ = true;
    if (differed) *differed = true;
  }
  return true;
}

// The name is rejected when empty or already present (compared case-insensitively and uncut). It
// is stored cut to 8 characters, before the first entry that is byte-wise greater, which keeps
// tree order.
bool AreaList::AddEntry(std::string_view name, uint16_t record) {
  if (name.empty() || FindIndex(name) != 0) return false;
  RamEntry e;
  e.record = record;
  e.name = std::string(name.substr(0, 8));
  auto pos = std::find_if(entries_.begin(), entries_.end(),
                          [&](const RamEntry& x) { return CompareKey(x.name, e.name) == kKeyGreater; });
  entries_.insert(pos, std::move(e));
  changed_ = true;
  return true;
}

bool AreaList::RemoveEntry(std::string_view name) {
  int32_t i = FindIndex(name);
  if (i == 0) return false;
  // Every later index shifts down by one.
  entries_.erase(entries_.begin() + (i - 1));
  changed_ = true;
  return true;
}

// One record is cached, keyed by list and index; a hit reads nothing from the file. A failed read
// leaves the cache as it was.
bool ListSet::GetListRecord(ListKind k, int32_t index, ListRecord& out) {
  if (cacheValid_ && cacheList_ == k && cacheIndex_ == index) {
    out = cache_;
    return true;
  }
  if (!List(k).ReadRecord(index, out)) return false;
  cache_ = out;
  cacheList_ = k;
  cacheIndex_ = index;
  cacheValid_ = true;
  return true;
}

int32_t ListSet::FindListRecord(ListKind k, std::string_view typed, ListRecord& out) {
  out.fill(0);
  if (typed.empty()) return 0;
  // A cache hit needs the cached record's name to equal the typed text exactly and
  // case-sensitively. Partial or differently-cased input goes through the fallbacks.
  if (cacheValid_ && cacheList_ == k &&
      ConstByteView(cache_).PStr(listrec::kName, listrec::kNameField) == typed) {
    out = cache_;
    return cacheIndex_;
  }
  int32_t i = List(k).FindWithFallbacks(typed);
  if (i == 0) return 0;
  if (!List(k).ReadRecord(i, out)) return 0;
  cache_ = out;
  cacheList_ = k;
  cacheIndex_ = i;
  cacheValid_ = true;
  return i;
}

void ListSet::RefreshEntry(ListKind k, std::string_view name, uint8_t byte108, int32_t value110) {
  int32_t i = List(k).FindIndex(name);
  if (i == 0) return;
  List(k).RefreshEntry(name, byte108, value110, nullptr);
  // Only the refreshed entry's cached record is dropped. The cache is untouched when another entry
  // changed.
  if (cacheValid_ && cacheList_ == k && cacheIndex_ == i) cacheValid_ = false;
}

bool ListSet::AddEntry(ListKind k, std::string_view name, uint16_t record) {
  bool done = List(k).AddEntry(name, record);
  // Any add or remove shifts indexes, so the cached index can no longer be trusted.
  if (done) cacheValid_ = false;
  return done;
}

bool ListSet::RemoveEntry(ListKind k, std::string_view name) {
  bool done = List(k).RemoveEntry(name);
  if (done) cacheValid_ = false;
  return done;
}

void ListSet::CloseAll() {
  areas_.Close();
  dirs_.Close();
  cacheValid_ = false;
}

// Only the named list-record fields are written; all other bytes of `r` keep their values.
void CopySubtypeToListRecord(ConstByteView s, ByteView r) {
  r.SetPStr(listrec::kTitle, listrec::kTitleField, s.PStr(subtype::kTitle, subtype::kTitleField));
  r.SetU16(listrec::kWord108, s.U16(subtype::kWord0));
  r.SetI32(listrec::kValue110, s.I32(subtype::kValue2));
  r.SetPStr(listrec::kString114, listrec::kAreaString114Field,
            s.PStr(subtype::kString47, subtype::kString47Field));
  r.SetI32(listrec::kValue141, s.I32(subtype::kValue108));
  r.SetU8(listrec::kByte145, s.U8(subtype::kByte112));
}

void CopyDirHeaderToListRecord(ConstByteView d, ByteView r) {
  r.SetPStr(listrec::kTitle, listrec::kTitleField, d.PStr(dirhdr::kTitle, dirhdr::kTitleField));
  // Here a single byte is written at the 108 offset, so the byte after it keeps its value.
  r.SetU8(listrec::kWord108, d.U8(dirhdr::kByte12));
  r.SetI32(listrec::kValue110, d.I32(dirhdr::kValue13));
  r.SetPStr(listrec::kString114, listrec::kFilesPathField,
            d.PStr(dirhdr::kFilesPath, dirhdr::kFilesPathField));
  r.SetU8(listrec::kByte153, d.U8(dirhdr::kByte134));
  r.SetU8(listrec::kByte154, d.U8(dirhdr::kByte135));
  r.SetU16(listrec::kWord155, d.U16(dirhdr::kWord136));
  r.SetU16(listrec::kWord157, d.U16(dirhdr::kWord140));
  r.SetU8(listrec::kByte159, d.U8(dirhdr::kByte146));
}

}  // namespace lark::kz
