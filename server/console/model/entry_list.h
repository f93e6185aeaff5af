// A sorted list of two-part entries, as the settings dialog keeps its
// includes, aliases and MIME types: ordered by the text first + "=" +
// second compared without ASCII case, and an entry equal to one already
// held (without case) is not added again. The parts are kept apart, so a
// "=" inside the first part never splits an entry in the wrong place.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lark::console {

class EntryList {
 public:
  struct Entry {
    std::string first;
    std::string second;
  };

  // Answers false when an equal entry is held already.
  bool Add(std::string first, std::string second);
  void Remove(std::size_t index);
  void Clear() { entries_.clear(); }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const Entry& operator[](std::size_t index) const { return entries_[index]; }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace lark::console
