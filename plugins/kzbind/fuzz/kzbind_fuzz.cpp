// Fuzzes the request grammar, the library words, the splitting and
// wrapping of texts and the comparison of names: no crash, parameters and
// words within their sizes, every wrapped line at most the width, and any
// bytes the same name as themselves.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kzbind/board_names.h"
#include "kzbind/library_words.h"
#include "kzbind/template_name.h"
#include "kzbind/text_lines.h"
#include "kzbind/url_command.h"

namespace {

using namespace lark::kzbind;

constexpr CommandEntry kTable[] = {
    {1, "read", 2, 3}, {2, "list", 1, 4}, {3, "conf", 0, 2, true}, {4, "files", 1, 4}, {5, "search", 0, 8},
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the width (-2 to 253), the second the start word.
  const int width = static_cast<int>(data[0]) - 2;
  const int startWord = static_cast<int>(static_cast<int8_t>(data[1]));
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  UrlCommand u = ParseUrlCommand(text, "$FORUMS", kTable);
  Check(u.paramCount >= 0 && u.paramCount <= kMaxParams && u.prefix.size() <= kUrlPrefixMax);
  for (int i = 0; i < u.paramCount; ++i) {
    Check(!u.Param(i).empty() && u.Param(i).size() <= kParamFieldMax);
    Check(u.Param(i).find('.') == std::string_view::npos);
    (void)u.Number(i);
    (void)BoardTemplateName(u.Param(i), "LIST");
    (void)LibraryTemplateName(u.Param(i), "files");
  }

  LibraryWords words;
  ParseLibraries(words, text, startWord);
  Check(words.count <= kMaxLibraryWords && words.current >= 0 && words.current <= words.count + 1);
  for (int i = 1; i <= words.count; ++i) Check(words.Word(i).size() <= kLibraryWordMax);

  for (const auto& lines : {WrapTextLines(text, width), SplitTextLines(text, width)}) {
    for (const std::string& line : lines) {
      if (width > 0) Check(line.size() <= static_cast<std::size_t>(width));
      else Check(line.size() <= text.size());
    }
  }

  Check(ShownName(text).size() <= text.size());
  Check(SameBoardName(text, text));
  (void)SameBoardName(text, "ALICE");
  return 0;
}
