// Rules of the two-field editor's fields.
#include "console/model/pair_editor.h"

#include "support/text.h"

namespace lark::console {

std::string KeyRefusal(std::string_view key, std::string_view fieldLabel) {
  // The explicit length of 6 keeps the NUL in the set; built from the literal alone, the view
  // would end before it.
  constexpr std::string_view kRefused("=[;\r\n\0", 6);
  if (key.find_first_of(kRefused) == std::string_view::npos) return {};
  return std::string(fieldLabel) + " may not contain \"=\", \"[\", \";\" or a line break.";
}

std::string CheckEditorOk(const PairEditorSetup& setup, std::string_view first) {
  // A first field that is not a key is never refused, and the second field is never checked.
  if (!setup.firstIsKey) return {};
  return KeyRefusal(first, setup.firstLabel);
}

std::string UpperTyped(std::string_view text) { return UpperAscii(text); }

}  // namespace lark::console
