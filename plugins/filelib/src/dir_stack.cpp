// The file list's stack.
#include "filelib/dir_stack.h"

namespace lark::filelib {

bool DirStack::Push(const DirRecord& rec) {
  // Capacity is fixed when the stack is built; a push onto a full stack stores nothing and returns
  // false.
  if (items_.size() >= capacity_) return false;
  items_.push_back(rec);
  return true;
}

bool DirStack::Pop(DirRecord& out) {
  if (items_.empty()) return false;
  out = items_.back();
  items_.pop_back();
  return true;
}

}  // namespace lark::filelib
