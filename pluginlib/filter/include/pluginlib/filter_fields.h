// The fields a filter text may name: a name (compared without case) gives
// a field number (from 1) and the database engine's field type number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lark::plugin {

struct FilterFieldInfo {
  std::uint16_t number = 0;
  std::uint16_t type = 0;
};

class FilterFieldLookup {
 public:
  virtual ~FilterFieldLookup() = default;
  virtual std::optional<FilterFieldInfo> Find(std::string_view name) const = 0;
};

// A lookup over a table's fields in order (numbers from 1), searched by
// name without case.
class FilterFieldTable : public FilterFieldLookup {
 public:
  explicit FilterFieldTable(std::vector<std::pair<std::string, std::uint16_t>> fields);
  std::optional<FilterFieldInfo> Find(std::string_view name) const override;

 private:
  struct Entry {
    std::string name;
    FilterFieldInfo info;
  };
  std::vector<Entry> sorted_;
};

}  // namespace lark::plugin
