// Binary search trees and date-ordered lists whose links live in the
// records of a record file: status at +0 (0 in use, 255 free), left child at
// +1, right child at +5, previous at +9 and next at +13 (lists only). The
// tree header at file offset 12 holds the root, the list head and the
// number of records in the tree. Walks are bounded by the file's real
// record count and stop when the I/O error counter changes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "kz/le_view.h"
#include "kz/progress.h"
#include "kz/record_file.h"

namespace lark::kz {

inline constexpr std::size_t kNodeStatus = 0;
inline constexpr std::size_t kNodeLeft = 1;
inline constexpr std::size_t kNodeRight = 5;
inline constexpr std::size_t kNodePrev = 9;
inline constexpr std::size_t kNodeNext = 13;

// Comparison of a key record with a stored record: 0 key less, 1 equal,
// 2 key greater.
inline constexpr int kKeyLess = 0;
inline constexpr int kKeyEqual = 1;
inline constexpr int kKeyGreater = 2;
using NodeCompare = std::function<int(ConstByteView key, ConstByteView stored)>;
// A rebuild filter: true keeps the record.
using NodeFilter = std::function<bool(ConstByteView record)>;

// Short strings of `field` bytes at `offset`, byte-wise and case-sensitive.
NodeCompare StringKeyCompare(std::size_t offset, std::size_t field);
// 3-byte dates at `offset`, by day number.
NodeCompare DateKeyCompare(std::size_t offset);

struct TreeSearchResult {
  int code = -1;          // last comparison; -1 when nothing was compared
  int32_t record = 0;     // last record visited
  int32_t parent = 0;     // the record visited before it
  bool complete = false;  // ended at a match or a 0 link (not at damage)
};

// Searches from the root; on a match the stored record is copied into `key`.
TreeSearchResult TreeSearch(RecordFile& f, std::span<uint8_t> key, const NodeCompare& cmp);
// Inserts under the file lock: the record number (allocated when 0), or 0
// when the key is present or the tree could not be walked to its end.
int32_t TreeInsert(RecordFile& f, std::span<uint8_t> data, const NodeCompare& cmp,
                   int32_t record = 0);
// Unlinks the record matching `key` from the tree (the record stays
// allocated). True when it was found and unlinked.
bool TreeDelete(RecordFile& f, std::span<const uint8_t> key, const NodeCompare& cmp);
// Inserts into the descending list before the first record not greater
// than the new one; answers the record number (0 on failure).
int32_t ListInsert(RecordFile& f, std::span<uint8_t> data, const NodeCompare& cmp,
                   int32_t record = 0);
// Unlinks the first record for which `equal` answers 1.
bool ListRemove(RecordFile& f, std::span<const uint8_t> key, const NodeCompare& equal);

int32_t TreeRoot(RecordFile& f);
int32_t TreeCount(RecordFile& f);

// Rebuilds the tree (median first) and/or the list from the records in use.
// Refused (false, nothing changed) with more than 16379 records, 5 or fewer,
// or more than 16 x (65519 div record size). Records the filter rejects are
// marked free (the caller rebuilds the free chain).
bool RebuildTree(RecordFile& f, const NodeCompare* tree, const NodeCompare* list,
                 const NodeFilter* filter, Progress* progress);
// False when RebuildTree refuses the file for its size; a rebuild of a
// file that fits and still answers false failed (a lock, a read or a write).
bool TreeRebuildFits(RecordFile& f);

}  // namespace lark::kz
