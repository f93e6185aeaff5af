// The list of a page's cursors.
#include "pluginlib/cursor_list.h"

#include "support/text.h"

namespace lark::plugin {
namespace {

std::string_view Cut(std::string_view name) { return name.substr(0, CursorList::kNameMax); }

}  // namespace

CursorList::~CursorList() {
  for (Node& n : nodes_) {
    // First pass: owned cursors unlink their details while every cursor still exists. Unlinking
    // uses each detail's engine handle, so doing it during the destroying pass could reach a
    // detail already destroyed. External cursors are left linked.
    if (!n.external) n.cursor->UnlinkDetails();
  }
  for (Node& n : nodes_) Destroy(n);
}

void CursorList::Destroy(Node& node) {
  // An external cursor is only forgotten, never destroyed.
  if (!node.external) CountedDelete()(node.cursor);
  node.cursor = nullptr;
}

Cursor* CursorList::Find(std::string_view name) const {
  if (name.empty()) return nullptr;
  name = Cut(name);
  for (const Node& n : nodes_) {
    if (EqualNoCase(n.name, name)) return n.cursor;
  }
  return nullptr;
}

dbe::Status CursorList::Add(std::string_view name, CountedPtr<Cursor>& cursor) {
  // The cursor is released from the CountedPtr only on success. On failure it stays with the
  // caller.
  if (!cursor || Find(name)) return kLibFailure;
  nodes_.insert(nodes_.begin(), Node{std::string(Cut(name)), cursor.release(), false});
  return dbe::kOk;
}

dbe::Status CursorList::AddExternal(std::string_view name, Cursor* cursor) {
  if (!cursor || Find(name)) return kLibFailure;
  nodes_.insert(nodes_.begin(), Node{std::string(Cut(name)), cursor, true});
  return dbe::kOk;
}

dbe::Status CursorList::Add(std::string_view name, std::string_view table, std::string_view database, bool readOnly,
                            std::string_view index) {
  // An empty name falls back to the table name.
  if (name.empty()) name = table;
  if (Find(name)) return kLibFailure;
  CountedPtr<Cursor> cursor = MakeCounted<Cursor>("CursorList::Add", table, readOnly, database, index);
  if (!cursor) return kLibFailure;
  // A cursor that did not open is not added, and its open status is answered.
  if (dbe::Status s = cursor->OpenStatus(); s != dbe::kOk) return s;
  return Add(name, cursor);
}

dbe::Status CursorList::Erase(std::size_t i) {
  // The node is copied out before erasing, so its cursor can be unlinked and destroyed afterwards.
  Node node = nodes_[i];
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
  // Keeps Next from skipping an entry. With iter_ 3, removing entry 1 makes iter_ 2, which is the
  // node that was at 3.
  if (iter_ > i) --iter_;
  const bool wasCurrent = node.cursor == current_;
  if (!node.external) node.cursor->UnlinkDetails();
  Destroy(node);
  if (wasCurrent) {
    // The current cursor falls back to the head, the newest remaining entry, or to null when the
    // list empties.
    current_ = nodes_.empty() ? nullptr : nodes_.front().cursor;
    currentName_ = nodes_.empty() ? std::string() : nodes_.front().name;
  }
  return dbe::kOk;
}

dbe::Status CursorList::Remove(std::string_view name) {
  if (name.empty()) return kLibFailure;
  name = Cut(name);
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (EqualNoCase(nodes_[i].name, name)) return Erase(i);
  }
  return kLibFailure;
}

dbe::Status CursorList::Remove(const Cursor* cursor) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].cursor == cursor) return Erase(i);
  }
  return kLibFailure;
}

dbe::Status CursorList::Select(std::string_view name) {
  Cursor* c = Find(name);
  if (!c) return kLibFailure;
  current_ = c;
  // The kept name is the caller's spelling, cut to kNameMax. It may differ in case from the stored
  // one.
  currentName_ = std::string(Cut(name));
  return dbe::kOk;
}

bool CursorList::SelectCursor(const Cursor* cursor) {
  for (Node& n : nodes_) {
    if (n.cursor == cursor) {
      current_ = n.cursor;
      // The cursor may be listed under any name, so no name is kept.
      currentName_.clear();
      return true;
    }
  }
  return false;
}

Cursor* CursorList::First() {
  iter_ = 0;
  return Next();
}

Cursor* CursorList::Next() {
  if (iter_ >= nodes_.size()) return nullptr;
  return nodes_[iter_++].cursor;
}

}  // namespace lark::plugin
