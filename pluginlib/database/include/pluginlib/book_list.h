// A cursor's named bookmarks (names without case, 59 characters kept).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbe/cursor.h"

namespace lark::plugin {

class BookList {
 public:
  static constexpr std::size_t kNameMax = 59;

  struct Entry {
    std::string name;
    dbe::Bookmark mark;
  };

  // The bookmark of that name; with create a new one when missing; null
  // when missing and not created.
  dbe::Bookmark* Get(std::string_view name, bool create);
  // False when there is no such bookmark.
  bool Delete(std::string_view name);
  const Entry* First();
  const Entry* Next();

 private:
  std::vector<Entry> entries_;
  std::size_t iter_ = 0;
};

}  // namespace lark::plugin
