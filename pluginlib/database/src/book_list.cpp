// Named bookmarks of a cursor.
#include "pluginlib/book_list.h"

#include <algorithm>

#include "support/text.h"

namespace lark::plugin {

// Lookup compares names without case, on the first kNameMax characters only. Names that differ
// only past that point therefore find the same entry.
dbe::Bookmark* BookList::Get(std::string_view name, bool create) {
  name = name.substr(0, kNameMax);
  for (Entry& e : entries_) {
    if (EqualNoCase(e.name, name)) return &e.mark;
  }
  if (!create) return nullptr;
  // A new entry goes to the front, so First and Next visit the newest bookmark first.
  entries_.insert(entries_.begin(), Entry{std::string(name), {}});
  return &entries_.front().mark;
}

bool BookList::Delete(std::string_view name) {
  name = name.substr(0, kNameMax);
  // Every entry matching the cut name is removed. The answer is true when at least one went.
  return std::erase_if(entries_, [&](const Entry& e) { return EqualNoCase(e.name, name); }) > 0;
}

const BookList::Entry* BookList::First() {
  iter_ = 0;
  return Next();
}

const BookList::Entry* BookList::Next() {
  if (iter_ >= entries_.size()) return nullptr;
  return &entries_[iter_++];
}

}  // namespace lark::plugin
