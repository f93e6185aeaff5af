// The name match rule.
#include "weaver/names.h"

#include <cstring>

#include "pluginlib/ascii.h"

namespace lark::weaver {

bool NameMatches(std::string_view text, std::string_view name) noexcept {
  // The text must be longer than the name, because one character after the name is read.
  if (name.empty() || text.size() <= name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (!plugin::SameNoCase(text[i], name[i])) return false;
  char next = text[name.size()];
  // Case is ignored. "$IF>" matches "$if", while "$iffy" does not.
  return next == ' ' || next == '>';
}

std::string_view EntryName(const TokenEntry& entry) noexcept {
  // The Name field may lack a terminator, so strnlen bounds it to the field's size.
  return std::string_view(entry.Name, strnlen(entry.Name, sizeof entry.Name));
}

// The first matching entry in table order wins. A null table or a count of zero or less gives
// nullopt.
std::optional<TokenMatch> MatchToken(const TokenEntry* table, int32_t count, std::string_view text) noexcept {
  if (!table) return std::nullopt;
  for (int32_t i = 0; i < count; ++i) {
    std::string_view name = EntryName(table[i]);
    if (NameMatches(text, name)) return TokenMatch{table[i].Code, name.size()};
  }
  return std::nullopt;
}

}  // namespace lark::weaver
