// The settings dialog's sorted entry lists.
#include "console/model/entry_list.h"

#include <algorithm>

namespace lark::console {
namespace {

// Only A to Z are lowered, so other bytes, including non-ASCII ones, compare as they are; the
// unsigned char result keeps every value above the -1 that Compare uses for the end.
unsigned char Lower(char c) {
  return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

// Compares first + "=" + second of two entries without ASCII case.
int Compare(const EntryList::Entry& a, const EntryList::Entry& b) {
  // Answers position i of the joined text first + "=" + second, or -1 past its end, so a text that
  // is a prefix of another sorts first: "a=b" before "a=bc", because -1 < 'c' at index 3.
  auto at = [](const EntryList::Entry& e, std::size_t i) -> int {
    const std::size_t n = e.first.size();
    if (i < n) return Lower(e.first[i]);
    if (i == n) return '=';
    if (i - n - 1 < e.second.size()) return Lower(e.second[i - n - 1]);
    return -1;
  };
  const std::size_t len = std::max(a.first.size() + 1 + a.second.size(),
                                   b.first.size() + 1 + b.second.size());
  for (std::size_t i = 0; i < len; ++i) {
    const int x = at(a, i), y = at(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

bool EntryList::Add(std::string first, std::string second) {
  Entry e{std::move(first), std::move(second)};
  auto pos = std::lower_bound(entries_.begin(), entries_.end(), e,
                              [](const Entry& a, const Entry& b) { return Compare(a, b) < 0; });
  // lower_bound finds the first entry not less than e, so an equal entry can only sit there;
  // "HTM"/"x" after "htm"/"X" is refused.
  if (pos != entries_.end() && Compare(*pos, e) == 0) return false;
  entries_.insert(pos, std::move(e));
  return true;
}

void EntryList::Remove(std::size_t index) {
  // An index past the end is ignored.
  if (index < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace lark::console
