// The board's names, read through the engine's own user-file code on
// files of this call alone, and the comparison of names.
#include "kzbind/board_names.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "kz/config.h"
#include "kz/engine_lock.h"
#include "kz/users.h"
#include "look_alike.h"
#include "kzbind/session_pool.h"

namespace lark::kzbind {
namespace {

// One character of a name: a UTF-8 sequence where the bytes form a valid
// one, otherwise one byte of the board's single-byte forms (ANSI or DOS).
struct NameChar {
  char32_t code = 0;        // the code point, or the byte itself
  std::size_t size = 1;     // the bytes it takes
  bool singleByte = false;  // a byte of 0x80 or above outside any UTF-8 sequence
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character at `at` (at < name.size()).
NameChar ReadChar(std::string_view name, std::size_t at) {
  const auto lead = static_cast<unsigned char>(name[at]);
  if (lead < 0x80) return {lead, 1, false};
  // The length of the sequence the lead byte starts, and the range of its
  // second byte (which rules out overlong forms and surrogates).
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  const NameChar single{lead, 1, true};
  if (size == 0 || at + size > name.size()) return single;
  const auto second = static_cast<unsigned char>(name[at + 1]);
  if (second < low || second > high) return single;
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(name[at + i]);
    if (!IsContinuation(b)) return single;
    code = (code << 6) | (b & 0x3F);
  }
  return {code, size, false};
}

struct CodeRange {
  char32_t first, last;
};

// Characters that show nothing and take no room: controls, the line and
// paragraph separators, and every default-ignorable character (format
// characters such as the soft hyphen, the zero-width and direction marks
// and overrides, invisible operators, fillers, variation selectors, tags),
// with the other format controls that draw nothing and the object
// replacement character (a browser draws no box for it).
constexpr CodeRange kNothing[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFC},   {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Blanks: they take room but show nothing.
constexpr CodeRange kBlank[] = {
    {0x0020, 0x0020}, {0x00A0, 0x00A0}, {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x202F, 0x202F}, {0x205F, 0x205F}, {0x2800, 0x2800}, {0x3000, 0x3000},
};

// Single bytes of 0x80 and above that show nothing: in ANSI the soft
// hyphen and the five codes without a character (read as controls);
// the no-break space of ANSI (0xA0) and of DOS (0xFF) are blanks.
constexpr unsigned char kNothingBytes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xAD};
constexpr unsigned char kBlankBytes[] = {0xA0, 0xFF};

bool InRanges(std::span<const CodeRange> ranges, char32_t code) {
  return std::ranges::any_of(ranges, [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

enum class Ink { kShows, kBlank, kNothing };

Ink InkOf(const NameChar& c) {
  if (c.singleByte) {
    const auto b = static_cast<unsigned char>(c.code);
    if (std::ranges::find(kNothingBytes, b) != std::end(kNothingBytes)) return Ink::kNothing;
    if (std::ranges::find(kBlankBytes, b) != std::end(kBlankBytes)) return Ink::kBlank;
    return Ink::kShows;
  }
  if (InRanges(kNothing, c.code)) return Ink::kNothing;
  if (InRanges(kBlank, c.code)) return Ink::kBlank;
  return Ink::kShows;
}

// `name` without the characters that show nothing and take no room and,
// with `blanksToo`, without its blanks.
std::string Without(std::string_view name, bool blanksToo) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const NameChar c = ReadChar(name, at);
    const Ink ink = InkOf(c);
    if (ink == Ink::kShows || (ink == Ink::kBlank && !blanksToo)) out.append(name.substr(at, c.size));
    at += c.size;
  }
  return out;
}

}  // namespace

BoardName::BoardName(std::string_view name) {
  const std::string key = BoardNameKey(name);
  empty_ = key.empty();
  std::u32string run;
  auto endRun = [&] {
    if (run.empty()) return;
    LookAlikeForms forms = LookAlikeFormsOf(run);
    shape_ += forms.shape;
    folded_ += forms.folded;
    run.clear();
  };
  for (std::size_t at = 0; at < key.size();) {
    const NameChar c = ReadChar(key, at);
    if (c.singleByte) {
      endRun();
      shape_ += key[at];
      folded_ += key[at];
    } else {
      run += c.code;
    }
    at += c.size;
  }
  endRun();
}

bool BoardName::Names(const BoardName& other) const {
  return shape_ == other.shape_ || folded_ == other.folded_;
}

bool BoardName::Names(std::string_view other) const { return Names(BoardName(other)); }

std::vector<std::string> BoardNames(std::string_view boardDir) {
  kz::EngineLock lock;
  kz::BoardConfig config;
  if (!config.Load(boardDir, kz::kLoadConfig)) return {};
  kz::UserFiles files;
  if (!files.Open(config)) return {};
  return files.Names();
}

std::vector<std::string> BoardNames() { return BoardNames(EngineDataDir()); }

std::string ShownName(std::string_view name) { return Without(name, false); }

std::string BoardNameKey(std::string_view name) {
  std::string key = Without(name, true);
  if (key.size() > kBoardNameMax) key.resize(kBoardNameMax);
  return key;
}

bool SameBoardName(std::string_view a, std::string_view b) { return BoardName(a).Names(b); }

bool IsReservedBoardName(std::string_view name) {
  const BoardName typed(name);
  return std::ranges::any_of(kReservedBoardNames, [&typed](std::string_view reserved) { return typed.Names(reserved); });
}

bool BoardHoldsName(std::string_view name, std::string_view except) {
  if (IsReservedBoardName(name)) return true;
  const BoardName typed(name);
  const BoardName poster(except);
  for (const std::string& held : BoardNames()) {
    const BoardName heldName(held);
    if (typed.Names(heldName) && !poster.Names(heldName)) return true;
  }
  return false;
}

}  // namespace lark::kzbind
