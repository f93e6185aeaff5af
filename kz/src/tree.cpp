// Tree search, insertion and deletion, list insertion and removal, and the
// rebuild of both from the records in use.
#include "kz/tree.h"

#include <algorithm>
#include <vector>

#include "kz/engine_date.h"
#include "kz/io_state.h"
#include "kz/text_units.h"

namespace lark::kz {
namespace {

constexpr int32_t kRebuildMaxRecords = 16379;
constexpr int32_t kRebuildMinRecords = 6;
constexpr int32_t kRebuildPieces = 16;
constexpr int32_t kRebuildPieceBytes = 65519;

// Counts read from a file may sit at the 32-bit limits: wrap, as the
// 32-bit original did, instead of overflowing.
int32_t AddWrapping(int32_t v, int32_t d) {
  // Done in unsigned arithmetic to avoid signed overflow: 2147483647 plus 1 gives -2147483648, and
  // 0 plus -1 comes back as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d));
}

// The walk budget: never more steps than the file has records.
int32_t Budget(RecordFile& f, int32_t treeCount) {
  // Example: a tree count of 10 in a file of 4 records gives 5 steps; a negative count gives 1.
  int32_t n = std::min(treeCount, f.RecordCount());
  return std::max(n, 0) + 1;
}

// Points the link of `parent` (or the root) that named `child` at `to`.
bool ReplaceChild(RecordFile& f, TreeHeader& t, int32_t parent, int32_t child, int32_t to) {
  // A parent of 0 means the child was the root, so only the header changes.
  if (parent == 0) {
    t.root = to;
    return f.WriteTreeHeader(t);
  }
  int32_t left = 0;
  // The side is chosen by testing the left link. If it does not name the child, the right link is
  // rewritten.
  if (!f.ReadField32(parent, kNodeLeft, left)) return false;
  return f.WriteField32(parent, left == child ? kNodeLeft : kNodeRight, to);
}

}  // namespace

// Compares the length-prefixed strings at the same offset in both records with CompareKey and
// returns its code unchanged.
NodeCompare StringKeyCompare(std::size_t offset, std::size_t field) {
  return [offset, field](ConstByteView key, ConstByteView stored) {
    return CompareKey(key.PStr(offset, field), stored.PStr(offset, field));
  };
}

// The three bytes at offset become day numbers, so keys order by date rather than bytewise.
NodeCompare DateKeyCompare(std::size_t offset) {
  return [offset](ConstByteView key, ConstByteView stored) {
    int32_t a = DayNumber({key.U8(offset), key.U8(offset + 1), key.U8(offset + 2)});
    int32_t b = DayNumber({stored.U8(offset), stored.U8(offset + 1), stored.U8(offset + 2)});
    return a < b ? kKeyLess : (a == b ? kKeyEqual : kKeyGreater);
  };
}

// Returns 0 when the header cannot be read, which looks the same as an empty tree.
int32_t TreeRoot(RecordFile& f) {
  TreeHeader t;
  return f.ReadTreeHeader(t) ? t.root : 0;
}

int32_t TreeCount(RecordFile& f) {
  TreeHeader t;
  return f.ReadTreeHeader(t) ? t.count : 0;
}

// On a match the stored record is copied back into key (up to the shorter size), so the caller
// gets the full record. On a miss, record and code say where a new node would hang. complete is
// false after a failed read, an I/O error or a spent budget; an empty tree gives complete with
// record 0.
TreeSearchResult TreeSearch(RecordFile& f, std::span<uint8_t> key, const NodeCompare& cmp) {
  TreeSearchResult r;
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return r;
  int32_t start = IoErrorCount();
  int32_t budget = Budget(f, t.count);
  std::vector<uint8_t> rec(f.RecordSize());
  int32_t n = t.root;
  if (n == 0) {
    r.complete = true;
    return r;
  }
  // The budget stops a cyclic link from looping forever.
  while (n != 0 && budget-- > 0) {
    if (!f.Read(n, rec) || IoErrorCount() != start) return r;
    r.parent = r.record;
    r.record = n;
    r.code = cmp(ConstByteView(key.data(), key.size()), ConstByteView(rec));
    if (r.code == kKeyEqual) {
      std::copy_n(rec.begin(), std::min(rec.size(), key.size()), key.begin());
      r.complete = true;
      return r;
    }
    ConstByteView v(rec);
    n = v.I32(r.code == kKeyLess ? kNodeLeft : kNodeRight);
  }
  r.complete = n == 0;
  return r;
}

// Searches with a copy, so a match cannot overwrite data. A duplicate key or an incomplete search
// gives 0. data must be at least one record long. Its status and both links are cleared before it
// is written to the given record or to a new one.
int32_t TreeInsert(RecordFile& f, std::span<uint8_t> data, const NodeCompare& cmp,
                   int32_t record) {
  LockGuard lock(f);
  if (!lock || data.size() < f.RecordSize()) return 0;
  std::vector<uint8_t> key(data.begin(), data.end());
  TreeSearchResult s = TreeSearch(f, key, cmp);
  if (s.code == kKeyEqual || !s.complete) return 0;
  int32_t start = IoErrorCount();
  ByteView v(data);
  v.SetU8(kNodeStatus, 0);
  v.SetI32(kNodeLeft, 0);
  v.SetI32(kNodeRight, 0);
  if (record == 0) record = f.Allocate();
  // The record is written before any link points to it, so a failure here leaves the tree's links
  // unchanged.
  if (record == 0 || !f.Write(record, data) || IoErrorCount() != start) return 0;
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return 0;
  if (s.record == 0) {
    t.root = record;
  } else if (!f.WriteField32(s.record, s.code == kKeyLess ? kNodeLeft : kNodeRight, record)) {
    return 0;
  }
  t.count = AddWrapping(t.count, 1);
  return f.WriteTreeHeader(t) ? record : 0;
}

// The key is padded to the record size because TreeSearch copies the whole stored record into it
// on a match. Only the links and the count change; the deleted record's own bytes are not touched.
bool TreeDelete(RecordFile& f, std::span<const uint8_t> key, const NodeCompare& cmp) {
  LockGuard lock(f);
  if (!lock) return false;
  std::vector<uint8_t> k(key.begin(), key.end());
  k.resize(std::max<std::size_t>(k.size(), f.RecordSize()));
  TreeSearchResult s = TreeSearch(f, k, cmp);
  if (s.code != kKeyEqual) return false;
  int32_t start = IoErrorCount();
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return false;
  int32_t d = s.record;
  int32_t left = 0, right = 0;
  if (!f.ReadField32(d, kNodeLeft, left) || !f.ReadField32(d, kNodeRight, right)) return false;
  int32_t replacement;
  // With one child or none, that child (or 0) takes the deleted record's place directly.
  if (left == 0 || right == 0) {
    replacement = left != 0 ? left : right;
  } else {
    // The rightmost record of the left subtree takes the deleted one's place.
    int32_t r = left, rp = d;
    int32_t budget = Budget(f, t.count);
    for (;;) {
      int32_t next = 0;
      if (!f.ReadField32(r, kNodeRight, next) || IoErrorCount() != start) return false;
      if (next == 0) break;
      if (--budget <= 0) return false;
      rp = r;
      r = next;
    }
    // Example: if d's left child L has right child X, and X has left child Y, then rp = L and r =
    // X. L.right becomes Y, X.left becomes L, then X.right becomes d's right.
    if (r != left) {
      int32_t rLeft = 0;
      if (!f.ReadField32(r, kNodeLeft, rLeft)) return false;
      if (!f.WriteField32(rp, kNodeRight, rLeft)) return false;
      if (!f.WriteField32(r, kNodeLeft, left)) return false;
    }
    if (!f.WriteField32(r, kNodeRight, right)) return false;
    replacement = r;
  }
  if (!ReplaceChild(f, t, s.parent, d, replacement) || IoErrorCount() != start) return false;
  // Read again because ReplaceChild may already have rewritten the header with a new root.
  if (!f.ReadTreeHeader(t)) return false;
  t.count = AddWrapping(t.count, -1);
  return f.WriteTreeHeader(t);
}

// Keeps the list from greatest to least under cmp, passing stored records while the new one
// compares less. Example: for stored keys 9, 5, 2, inserting 5 passes 9 and goes in before the old
// 5. The walk is bounded by the record count, since the header stores no list length.
int32_t ListInsert(RecordFile& f, std::span<uint8_t> data, const NodeCompare& cmp,
                   int32_t record) {
  LockGuard lock(f, 15);
  if (!lock || data.size() < f.RecordSize()) return 0;
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return 0;
  int32_t start = IoErrorCount();
  int32_t budget = Budget(f, f.RecordCount());
  std::vector<uint8_t> rec(f.RecordSize());
  int32_t prev = 0, cur = t.listHead;
  while (cur != 0) {
    if (--budget < 0) return 0;
    if (!f.Read(cur, rec) || IoErrorCount() != start) return 0;
    if (cmp(ConstByteView(data.data(), data.size()), ConstByteView(rec)) != kKeyLess) break;
    prev = cur;
    cur = ConstByteView(rec).I32(kNodeNext);
  }
  ByteView v(data);
  v.SetU8(kNodeStatus, 0);
  v.SetI32(kNodePrev, prev);
  v.SetI32(kNodeNext, cur);
  if (record == 0) record = f.Allocate();
  if (record == 0 || !f.Write(record, data) || IoErrorCount() != start) return 0;
  // A prev of 0 means the new record becomes the list head.
  if (prev == 0) {
    if (!f.ReadTreeHeader(t)) return 0;
    t.listHead = record;
    if (!f.WriteTreeHeader(t)) return 0;
  } else if (!f.WriteField32(prev, kNodeNext, record)) {
    return 0;
  }
  if (cur != 0 && !f.WriteField32(cur, kNodePrev, record)) return 0;
  return record;
}

// Unlinks the first record that equal reports as matching. Its own prev and next fields are left
// as they were. The header read before the walk is reused when the head changes.
bool ListRemove(RecordFile& f, std::span<const uint8_t> key, const NodeCompare& equal) {
  LockGuard lock(f, 15);
  if (!lock) return false;
  TreeHeader t;
  if (!f.ReadTreeHeader(t)) return false;
  int32_t start = IoErrorCount();
  int32_t budget = Budget(f, f.RecordCount());
  std::vector<uint8_t> rec(f.RecordSize());
  int32_t cur = t.listHead;
  while (cur != 0) {
    if (--budget < 0) return false;
    if (!f.Read(cur, rec) || IoErrorCount() != start) return false;
    if (equal(ConstByteView(key), ConstByteView(rec)) == kKeyEqual) break;
    cur = ConstByteView(rec).I32(kNodeNext);
  }
  if (cur == 0) return false;
  ConstByteView v(rec);
  int32_t prev = v.I32(kNodePrev), next = v.I32(kNodeNext);
  if (prev == 0) {
    t.listHead = next;
    if (!f.WriteTreeHeader(t)) return false;
  } else if (!f.WriteField32(prev, kNodeNext, next)) {
    return false;
  }
  if (next != 0 && !f.WriteField32(next, kNodePrev, prev)) return false;
  return IoErrorCount() == start;
}

namespace {

// Inserts the middle of each sorted range before its halves, so the tree comes out balanced. For 7
// entries the order is 3, 1, 0, 2, 5, 4, 6. TreeInsert clears links in its argument, so it gets a
// copy and ram keeps the loaded bytes.
void InsertMedianFirst(RecordFile& f, const std::vector<int32_t>& index,
                       std::vector<std::vector<uint8_t>>& ram, int32_t lo, int32_t hi,
                       const NodeCompare& cmp, Progress* progress) {
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int32_t rec = index[static_cast<std::size_t>(mid)];
    std::vector<uint8_t> data = ram[static_cast<std::size_t>(rec)];
    TreeInsert(f, data, cmp, rec);
    if (progress) progress->Advance();
    InsertMedianFirst(f, index, ram, lo, mid - 1, cmp, progress);
    lo = mid + 1;
  }
}

}  // namespace

// Example: with 100-byte records a piece holds 65519/100 = 655 records, so at most 16 × 655 =
// 10480 records fit, within the other limits.
bool TreeRebuildFits(RecordFile& f) {
  const int32_t n = f.RecordCount();
  const int32_t size = f.RecordSize();
  return n <= kRebuildMaxRecords && n >= kRebuildMinRecords && size > 0 &&
         n <= kRebuildPieces * (kRebuildPieceBytes / size) && f.DataStart() >= 24;
}

// Loads every record not marked free into ram, and writes those the filter rejects back marked
// free. The tree is rebuilt from an empty header by median-first insertion. The list is re-sorted
// and linked by direct field writes.
bool RebuildTree(RecordFile& f, const NodeCompare* tree, const NodeCompare* list,
                 const NodeFilter* filter, Progress* progress) {
  LockGuard lock(f, 15);
  if (!lock || !TreeRebuildFits(f)) return false;
  const int32_t n = f.RecordCount();
  const int32_t size = f.RecordSize();
  // The RAM copy, indexed by record number.
  std::vector<std::vector<uint8_t>> ram(static_cast<std::size_t>(n) + 1);
  std::vector<int32_t> index;
  if (progress) progress->BeginStep("Loading Records");
  for (int32_t r = 1; r <= n; ++r) {
    std::vector<uint8_t> rec(static_cast<std::size_t>(size));
    // An unreadable record is skipped: it is neither indexed nor marked free.
    if (f.Read(r, rec) && rec[kNodeStatus] != kFreeMark) {
      if (filter && !(*filter)(ConstByteView(rec))) {
        rec[kNodeStatus] = kFreeMark;
        f.Write(r, rec);
      } else {
        ram[static_cast<std::size_t>(r)] = std::move(rec);
        index.push_back(r);
      }
    }
    if (progress) progress->Advance();
  }
  auto sortBy = [&](const NodeCompare& cmp) {
    if (progress) {
      progress->BeginStep("Sorting");
      progress->Report();
    }
    QuickSort(std::span<int32_t>(index), [&](int32_t a, int32_t b) {
      return cmp(ConstByteView(ram[static_cast<std::size_t>(a)]),
                 ConstByteView(ram[static_cast<std::size_t>(b)])) + 1;
    });
  };
  TreeHeader t;
  if (tree) {
    sortBy(*tree);
    if (!f.ReadTreeHeader(t)) return false;
    // Clearing root and count lets TreeInsert start from an empty tree. It zeroes each record's
    // old links as it inserts.
    t.root = 0;
    t.count = 0;
    if (!f.WriteTreeHeader(t)) return false;
    if (progress) progress->BeginStep("Building Tree");
    InsertMedianFirst(f, index, ram, 0, static_cast<int32_t>(index.size()) - 1, *tree, progress);
  }
  if (list) {
    sortBy(*list);
    if (progress) progress->BeginStep("Building Linked List");
    if (!f.ReadTreeHeader(t)) return false;
    // index is sorted ascending, so its last entry becomes the head and the list runs greatest to
    // least, the order ListInsert keeps.
    t.listHead = index.empty() ? 0 : index.back();
    if (!f.WriteTreeHeader(t)) return false;
    const int32_t m = static_cast<int32_t>(index.size());
    // Example: index [4, 7, 2] gives head 2. Record 2 gets prev 0 and next 7, record 7 gets prev 2
    // and next 4, and record 4 gets prev 7 and next 0.
    for (int32_t i = m - 1; i >= 0; --i) {
      int32_t rec = index[static_cast<std::size_t>(i)];
      int32_t prev = i + 1 < m ? index[static_cast<std::size_t>(i) + 1] : 0;
      int32_t next = i > 0 ? index[static_cast<std::size_t>(i) - 1] : 0;
      f.WriteField32(rec, kNodePrev, prev);
      f.WriteField32(rec, kNodeNext, next);
      if (progress) progress->Advance();
    }
  }
  return true;
}

}  // namespace lark::kz
