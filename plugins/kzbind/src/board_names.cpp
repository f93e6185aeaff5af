// The board's names, read through the engine's own user-file code on
// files of this call alone, and the comparison of names.
#include "kzbind/board_names.h"

#include <algorithm>

#include "kz/config.h"
#include "kz/engine_lock.h"
#include "kz/users.h"
#include "kzbind/session_pool.h"
#include "support/text.h"

namespace lark::kzbind {
namespace {

// White space that shows as nothing, longest first where one is the end
// of another. A lone 0xA0 (the ANSI no-break space) is also the last byte
// of UTF-8 letters such as "à" (C3 A0): it counts only after an ASCII byte.
constexpr std::string_view kBlankSequences[] = {
    "\xE1\x9A\x80",                                                  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",  // U+2000..
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\x8B",  // ..U+200B
    "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x80\xA8", "\xE2\x80\xA9",  // U+200C, D, 2028, 2029
    "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE2\x81\xA0", "\xE3\x80\x80",  // U+202F, 205F, 2060, 3000
    "\xEF\xBB\xBF", "\xC2\xA0",     "\xC2\x85",                      // U+FEFF, U+00A0, U+0085
    "\xFF",                                                          // the DOS no-break space
};
constexpr unsigned char kAnsiNoBreakSpace = 0xA0;

bool IsBlankByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7F;
}

// The length of the blank that `name` starts with (0 for none).
std::size_t LeadingBlank(std::string_view name) {
  if (name.empty()) return 0;
  if (IsBlankByte(name.front()) || static_cast<unsigned char>(name.front()) == kAnsiNoBreakSpace) return 1;
  for (const std::string_view blank : kBlankSequences)
    if (name.starts_with(blank)) return blank.size();
  return 0;
}

// The length of the blank that `name` ends with (0 for none).
std::size_t TrailingBlank(std::string_view name) {
  if (name.empty()) return 0;
  if (IsBlankByte(name.back())) return 1;
  for (const std::string_view blank : kBlankSequences)
    if (name.ends_with(blank)) return blank.size();
  if (static_cast<unsigned char>(name.back()) == kAnsiNoBreakSpace &&
      (name.size() == 1 || static_cast<unsigned char>(name[name.size() - 2]) < 0x80))
    return 1;
  return 0;
}

}  // namespace

std::vector<std::string> BoardNames(std::string_view boardDir) {
  kz::EngineLock lock;
  kz::BoardConfig config;
  if (!config.Load(boardDir, kz::kLoadConfig)) return {};
  kz::UserFiles files;
  if (!files.Open(config)) return {};
  return files.Names();
}

std::vector<std::string> BoardNames() { return BoardNames(EngineDataDir()); }

std::string_view BoardNameKey(std::string_view name) {
  while (const std::size_t n = LeadingBlank(name)) name.remove_prefix(n);
  while (const std::size_t n = TrailingBlank(name)) name.remove_suffix(n);
  return name.substr(0, kBoardNameMax);
}

bool SameBoardName(std::string_view a, std::string_view b) { return EqualNoCase(BoardNameKey(a), BoardNameKey(b)); }

bool IsReservedBoardName(std::string_view name) {
  return std::ranges::any_of(kReservedBoardNames,
                             [name](std::string_view reserved) { return SameBoardName(name, reserved); });
}

bool BoardHoldsName(std::string_view name, std::string_view except) {
  if (IsReservedBoardName(name)) return true;
  for (const std::string& held : BoardNames())
    if (SameBoardName(held, name) && !SameBoardName(held, except)) return true;
  return false;
}

}  // namespace lark::kzbind
