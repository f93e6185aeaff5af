// A page's cursors by name (without case, 59 characters kept): owned
// cursors, which the list destroys, and external ones, which it only
// names. New entries go to the head; one entry is the current cursor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pluginlib/cursor.h"

namespace lark::plugin {

class CursorList {
 public:
  static constexpr std::size_t kNameMax = 59;

  CursorList() = default;
  // Unlinks the details of every owned cursor, then destroys them.
  ~CursorList();
  CursorList(const CursorList&) = delete;
  CursorList& operator=(const CursorList&) = delete;

  // Adds an owned cursor. kLibFailure when the name exists; the cursor then
  // stays with the caller.
  dbe::Status Add(std::string_view name, CountedPtr<Cursor>& cursor);
  // Adds a cursor the list does not own. kLibFailure when the name exists.
  dbe::Status AddExternal(std::string_view name, Cursor* cursor);
  // Opens a cursor on a table (name: the table's when empty) and adds it,
  // owned. kLibFailure when the name exists; the open status of a cursor
  // that did not open.
  dbe::Status Add(std::string_view name, std::string_view table, std::string_view database, bool readOnly,
                  std::string_view index = {});
  // kLibFailure when not found. An owned cursor has its details unlinked and
  // is destroyed; when it was current, the head becomes current.
  dbe::Status Remove(std::string_view name);
  dbe::Status Remove(const Cursor* cursor);

  // Null for a missing or empty name.
  Cursor* Find(std::string_view name) const;
  // Makes the named cursor current and keeps its name; kLibFailure (and no
  // change) when not found.
  dbe::Status Select(std::string_view name);
  // Makes a listed cursor current and clears the kept name.
  bool SelectCursor(const Cursor* cursor);
  Cursor* Current() const noexcept { return current_; }
  const std::string& CurrentName() const noexcept { return currentName_; }
  Cursor* First();
  Cursor* Next();
  std::size_t Size() const noexcept { return nodes_.size(); }

 private:
  struct Node {
    std::string name;
    Cursor* cursor = nullptr;
    bool external = false;
  };
  void Destroy(Node& node);
  dbe::Status Erase(std::size_t i);

  std::vector<Node> nodes_;
  std::size_t iter_ = 0;
  Cursor* current_ = nullptr;
  std::string currentName_;
};

}  // namespace lark::plugin
