// Colour codes and reply subjects.
#include "forums/line_text.h"

#include <array>

#include "pluginlib/ascii.h"
#include "pluginlib/text_search.h"

namespace lark::forums {
namespace {

constexpr std::array<std::string_view, 21> kColourCodes = {"BK", "BL", "GR", "CY", "RD", "MG", "BR",
                                                           "GY", "DG", "LB", "LG", "LC", "LR", "LM",
                                                           "YE", "WH", "IV", "NO", "BI", "SB", "FD"};

// Both letters are compared without case against the 21 codes, so "bk" matches as "BK".
bool IsColourCode(char a, char b) {
  for (std::string_view code : kColourCodes)
    if (plugin::SameNoCase(a, code[0]) && plugin::SameNoCase(b, code[1])) return true;
  return false;
}

// The length of the code that starts at `at`: 3 for a backslash with "%"
// and one more character or with a colour code, else 0.
std::size_t CodeAt(std::string_view line, std::size_t at) {
  // A backslash needs two characters after it. Near the line's end it stays as text: in "a\%"
  // (size 3), at 1 gives at + 2 = 3, so the code is kept.
  if (line[at] != '\\' || at + 2 >= line.size()) return 0;
  // Any character after "%" is taken into the code, so "\%x" drops all three characters.
  if (line[at + 1] == '%') return 3;
  return IsColourCode(line[at + 1], line[at + 2]) ? 3 : 0;
}

}  // namespace

std::string StripColourCodes(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t code = CodeAt(line, i);
    // For example, "\RDHi" gives "Hi", while "\ZZHi" keeps all five characters because ZZ is no
    // colour code.
    if (code != 0) {
      i += code;
      continue;
    }
    out += line[i++];
  }
  return out;
}

std::string ReplySubject(std::string_view subject) {
  // A subject in which ContainsText finds "Re: " is kept as it is, so replying again does not
  // stack prefixes.
  if (plugin::ContainsText("Re: ", subject)) return std::string(subject);
  return "Re: " + std::string(subject);
}

// A case-blind prefix test: an empty word always matches, and a text shorter than the word never
// does.
bool StartsWithWord(std::string_view text, std::string_view word) noexcept {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (!plugin::SameNoCase(text[i], word[i])) return false;
  return true;
}

}  // namespace lark::forums
