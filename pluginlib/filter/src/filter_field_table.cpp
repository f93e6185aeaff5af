// A field lookup over a table's fields, searched without case.
#include <algorithm>

#include "pluginlib/filter_fields.h"
#include "support/text.h"

namespace lark::plugin {

FilterFieldTable::FilterFieldTable(std::vector<std::pair<std::string, std::uint16_t>> fields) {
  std::uint16_t number = 0;
  // Numbers follow the given order from 1 and are fixed before sorting; names are stored
  // upper-cased so Find can compare them exactly.
  for (auto& [name, type] : fields) sorted_.push_back({lark::UpperAscii(name), {++number, type}});
  // stable_sort keeps duplicate names in given order, so lower_bound in Find returns the
  // first-given field of that name.
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

std::optional<FilterFieldInfo> FilterFieldTable::Find(std::string_view name) const {
  const std::string key = lark::UpperAscii(name);
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                             [](const Entry& e, const std::string& k) { return e.name < k; });
  if (it == sorted_.end() || it->name != key) return std::nullopt;
  return it->info;
}

}  // namespace lark::plugin
