// The stack of a file list's name-tree walk: copies of file records, at
// most `capacity` of them (the directory's record count + 1).
#pragma once

#include <cstddef>
#include <vector>

#include "filelib/file_record.h"

namespace lark::filelib {

class DirStack {
 public:
  explicit DirStack(std::size_t capacity) : capacity_(capacity) {}

  // False, nothing pushed, when the stack is full.
  bool Push(const DirRecord& rec);
  // Copies the top out and removes it; false on an empty stack.
  bool Pop(DirRecord& out);
  // The top, or null on an empty stack.
  const DirRecord* Top() const noexcept { return items_.empty() ? nullptr : &items_.back(); }
  std::size_t Count() const noexcept { return items_.size(); }
  std::size_t Capacity() const noexcept { return capacity_; }
  bool Empty() const noexcept { return items_.empty(); }

 private:
  std::size_t capacity_;
  std::vector<DirRecord> items_;
};

}  // namespace lark::filelib
