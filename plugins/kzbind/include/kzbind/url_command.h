// The request paths of the message board and the file library: a marker
// ("$FORUMS", "$FILELIB") found anywhere in the URL without case, then the
// command and its parameters, each a field after a ".". Each plug-in
// brings its own command table.
//
// A field runs to the next "." or the end; an empty field ends the reading.
// The marker and command fields keep up to 40 characters, parameters up to
// 15: a longer field keeps its first characters and the rest of it, up to
// its ".", is dropped (never read as the next field). The command is the
// first entry of the table, in table order, whose name is a prefix of the
// command field without case; with fewer parameters than it needs there is
// no command.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lark::kzbind {

inline constexpr std::size_t kUrlPrefixMax = 79;
inline constexpr std::size_t kCommandFieldMax = 40;
inline constexpr std::size_t kParamFieldMax = 15;
inline constexpr int kMaxParams = 8;

struct CommandEntry {
  int code = 0;            // above 0
  std::string_view name;   // lower case
  int minParams = 0;       // fewer read: no command
  int maxParams = 0;       // read at most (up to kMaxParams)
  bool upperFirst = false; // the first parameter is upper-cased
};

struct UrlCommand {
  std::string prefix;  // the text before the marker (first 79 characters; not used)
  int command = 0;     // the entry's code; 0 for none
  int paramCount = 0;
  std::array<std::string, kMaxParams> params;

  // Parameter `index` (0-based) as text; empty when not read.
  std::string_view Param(int index) const;
  // Parameter `index` as a number (ParamNumber); 0 when not read.
  int32_t Number(int index) const;
};

UrlCommand ParseUrlCommand(std::string_view url, std::string_view marker, std::span<const CommandEntry> table);

// A decimal number, with "-" for a negative one, saturating at the 32-bit
// range; any other text reads 0.
int32_t ParamNumber(std::string_view text) noexcept;

}  // namespace lark::kzbind
