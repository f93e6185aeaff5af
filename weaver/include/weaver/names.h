// The name match rule of the page-script language, shared by the
// interpreter and the template-function library host: a name matches where
// the text equals it without case (ASCII letters) and the next byte is a
// blank or ">".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lark/template.h"

namespace lark::weaver {

bool NameMatches(std::string_view text, std::string_view name) noexcept;

// The name of a token entry (at most 31 characters, up to its NUL).
std::string_view EntryName(const TokenEntry& entry) noexcept;

struct TokenMatch {
  int32_t code;
  std::size_t length;  // characters of the name
};

// The first entry of the table, in table order, whose name matches at the
// start of `text`.
std::optional<TokenMatch> MatchToken(const TokenEntry* table, int32_t count, std::string_view text) noexcept;

}  // namespace lark::weaver
