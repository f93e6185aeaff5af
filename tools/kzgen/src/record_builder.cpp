// In-memory record files with free chains, trees and date lists.
#include "record_builder.h"

#include <algorithm>

namespace kzgen {
namespace {

// Byte-wise comparison of two short strings; a prefix is less.
int Compare(std::string_view a, std::string_view b) {
  // Compares unsigned bytes over the common prefix; on a tie the shorter string sorts first, so
  // "AB" < "ABC". The sort and the tree descent both use this, so they agree on the order.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Byte offsets in each record, after the status byte at 0: the left and right child numbers of the
// tree, then the previous and next links of the date list, each a 4-byte integer.
constexpr std::size_t kLeft = 1, kRight = 5, kPrev = 9, kNext = 13;

}  // namespace

// An all-zero date gives 0, and so does any year before 87; a month or day out of range counts as
// 1. For example, year 88, month 3, day 1 gives y=1, leap term (12+3+33)/48=1, then
// 1+365+59+1=426. Feb 1 of that year gives 397, so Feb 29 is 425.
int32_t DayNumberOf(uint8_t year, uint8_t month, uint8_t day) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (year == 0 && month == 0 && day == 0) return 0;
  if (month < 1 || month > 12) month = 1;
  if (day < 1 || day > 31) day = 1;
  if (year < 87) return 0;
  int y = year - 87;
  return (12 * y + month + 33) / 48 + 365 * y + before[month - 1] + day;
}

// Records start after the 12-byte fixed header and the user header. The public fields begin equal
// to the real sizes but may be changed before writing.
RecordBuilder::RecordBuilder(uint16_t recordSize, int32_t userHeaderSize)
    : recordSizeField(recordSize),
      dataStartField(12 + userHeaderSize),
      recordSize_(recordSize),
      userHeader_(static_cast<std::size_t>(userHeaderSize)) {}

int32_t RecordBuilder::AddRecord() {
  records_.emplace_back(recordSize_);
  return Count();
}

int32_t RecordBuilder::AddFree() {
  records_.emplace_back(recordSize_);
  // Status 255 in byte 0 marks a record free; FreeRecords, BuildTree and BuildDateList all test
  // this byte.
  records_.back().u8(0, 255);
  return Count();
}

std::vector<int32_t> RecordBuilder::FreeRecords() const {
  std::vector<int32_t> out;
  for (int32_t n = 1; n <= Count(); ++n)
    if (records_[static_cast<std::size_t>(n) - 1].get8(0) == 255) out.push_back(n);
  return out;
}

// Walks the free records in ascending number. Each gets status 255, 0 in byte 1 and the next free
// number at offset 2, with 0 on the last. The head is the lowest free number, or 0 when none is
// free.
void RecordBuilder::ChainFree() {
  std::vector<int32_t> free = FreeRecords();
  freeHead_ = free.empty() ? 0 : free.front();
  for (std::size_t i = 0; i < free.size(); ++i) {
    Bytes& r = Record(free[i]);
    r.u8(0, 255);
    r.u8(1, 0);
    r.i32(2, i + 1 < free.size() ? free[i + 1] : 0);
  }
}

// Sorts the records in use by key, then places the median of each range before its left and right
// halves. Each record is inserted by a plain descent from the root, with equal keys going right.
// With five sorted records the order is 2,0,1,3,4.
std::vector<int32_t> RecordBuilder::BuildTree(std::size_t keyOffset) {
  std::vector<int32_t> used;
  for (int32_t n = 1; n <= Count(); ++n)
    if (Record(n).get8(0) != 255) used.push_back(n);
  std::sort(used.begin(), used.end(), [&](int32_t a, int32_t b) {
    return Compare(Record(a).text(keyOffset), Record(b).text(keyOffset)) < 0;
  });
  int32_t root = 0;
  std::vector<int32_t> order;
  std::function<void(int, int)> place = [&](int lo, int hi) {
    if (lo > hi) return;
    int mid = (lo + hi) / 2;
    int32_t rec = used[static_cast<std::size_t>(mid)];
    Bytes& r = Record(rec);
    // Clears the child links before inserting, so links left by an earlier build do not survive.
    r.i32(kLeft, 0);
    r.i32(kRight, 0);
    if (root == 0) {
      root = rec;
    } else {
      int32_t at = root;
      for (;;) {
        Bytes& node = Record(at);
        std::size_t side = Compare(r.text(keyOffset), node.text(keyOffset)) < 0 ? kLeft : kRight;
        if (node.get32(side) == 0) {
          node.i32(side, rec);
          break;
        }
        at = node.get32(side);
      }
    }
    order.push_back(rec);
    place(lo, mid - 1);
    place(mid + 1, hi);
  };
  place(0, static_cast<int>(used.size()) - 1);
  // The tree header holds the root at offset 0 and the count of records in use at offset 8.
  userHeader_.i32(0, root);
  userHeader_.i32(8, static_cast<int32_t>(used.size()));
  return order;
}

std::vector<int32_t> RecordBuilder::BuildDateList(std::size_t dateOffset) {
  // Insert in record order: each new record goes before the first record
  // whose date is equal or older.
  std::vector<int32_t> list;
  for (int32_t n = 1; n <= Count(); ++n) {
    Bytes& r = Record(n);
    if (r.get8(0) == 255) continue;
    int32_t day = DayNumberOf(r.get8(dateOffset), r.get8(dateOffset + 1), r.get8(dateOffset + 2));
    // Finds the first listed record whose day is equal or older; inserting before it keeps the
    // list newest first. Undated records (day 0) sort after every dated one.
    auto pos = std::find_if(list.begin(), list.end(), [&](int32_t m) {
      Bytes& o = Record(m);
      return DayNumberOf(o.get8(dateOffset), o.get8(dateOffset + 1), o.get8(dateOffset + 2)) <= day;
    });
    list.insert(pos, n);
  }
  // Links each record to its neighbours; the head's previous link and the tail's next link are 0.
  for (std::size_t i = 0; i < list.size(); ++i) {
    Bytes& r = Record(list[i]);
    r.i32(kPrev, i > 0 ? list[i - 1] : 0);
    r.i32(kNext, i + 1 < list.size() ? list[i + 1] : 0);
  }
  userHeader_.i32(4, list.empty() ? 0 : list.front());
  return list;
}

// Writes the 12-byte header: the constant 10 at offset 0, the record-size field at 2, the data
// start at 4 and the free head at 8. The user header and then the records follow, in number order.
std::vector<uint8_t> RecordBuilder::Serialise() const {
  Bytes head(12);
  head.u16(0, 10);
  head.u16(2, recordSizeField);
  head.i32(4, dataStartField);
  head.i32(8, freeHead_);
  std::vector<uint8_t> out = head.raw();
  out.insert(out.end(), userHeader_.raw().begin(), userHeader_.raw().end());
  for (const Bytes& r : records_) out.insert(out.end(), r.raw().begin(), r.raw().end());
  return out;
}

}  // namespace kzgen
