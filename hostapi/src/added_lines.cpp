// The lists of added header lines.
#include "added_lines.h"

namespace lark::hostapi {

// Any earlier lists are dropped, then maxSockets empty lists are made, where slot cid uses index
// cid-1. A maxSockets of zero or less leaves no lists, and every later cid then falls out of
// range.
void AddedLines::Create(int maxSockets) {
  std::lock_guard lock(lock_);
  lists_.clear();
  lists_.resize(static_cast<std::size_t>(maxSockets > 0 ? maxSockets : 0));
}

void AddedLines::Free() noexcept {
  std::lock_guard lock(lock_);
  // Swapping with an empty vector gives the memory back to the counting allocator; clear() would
  // keep the capacity.
  CVector<CVector<CString>>().swap(lists_);
}

void AddedLines::Add(int cid, std::string_view line) {
  // Cuts the line at its first CR or LF, so "A\r\nB" is kept as "A". A line without either is kept
  // whole.
  line = line.substr(0, line.find_first_of("\r\n"));
  std::lock_guard lock(lock_);
  // Once cast to size_t, a cid of 0 or less wraps to a huge value, so this one comparison rejects
  // both ends of the range.
  if (static_cast<std::size_t>(cid - 1) < lists_.size()) lists_[static_cast<std::size_t>(cid - 1)].emplace_back(line);
}

void AddedLines::Clear(int cid) noexcept {
  std::lock_guard lock(lock_);
  if (static_cast<std::size_t>(cid - 1) < lists_.size()) lists_[static_cast<std::size_t>(cid - 1)].clear();
}

int32_t AddedLines::Count(int cid) const noexcept {
  std::lock_guard lock(lock_);
  if (static_cast<std::size_t>(cid - 1) >= lists_.size()) return 0;
  return static_cast<int32_t>(lists_[static_cast<std::size_t>(cid - 1)].size());
}

bool AddedLines::Get(int cid, int32_t line, CString& out) const {
  std::lock_guard lock(lock_);
  if (static_cast<std::size_t>(cid - 1) >= lists_.size()) return false;
  const auto& list = lists_[static_cast<std::size_t>(cid - 1)];
  // For an out-of-range line, `out` is left untouched.
  if (line < 0 || static_cast<std::size_t>(line) >= list.size()) return false;
  out = list[static_cast<std::size_t>(line)];
  return true;
}

AddedLines& TheAddedLines() {
  // Never deleted, so calls that come late in the process's shutdown still find it.
  static AddedLines* lines = new AddedLines;  // kept until the process ends
  return *lines;
}

}  // namespace lark::hostapi
