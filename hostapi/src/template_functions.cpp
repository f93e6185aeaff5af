// The library as a template-function library: GETTEMPLATE answers the one
// template record of the process, whose token table lists the library's
// tokens and whose callback runs them.
//
// Each token is a row of kTokens (template_tokens.cpp): its code, its name
// and the function that makes its text from the connection and the
// argument.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "lark/hostapi.h"
#include "lark/template.h"
#include "support/text.h"
#include "template_tokens.h"

namespace lark::hostapi {
namespace {

constexpr std::size_t kOutMax = 254;  // characters of a token's text

int32_t HostTokenCallback(SERVERDATA* sd, int32_t code, char* args, void*, char* out) {
  std::string text;
  try {
    for (const Token& t : kTokens)
      if (t.code == code) text = t.fn(sd, args ? std::string_view(args) : std::string_view());
  } catch (...) {
    text.clear();
  }
  if (out) ShortToCharArray(out, text, kOutMax + 1);
  return 0;
}

struct Record {
  Record() {
    std::memset(&type, 0, sizeof type);
    std::size_t i = 0;
    for (const Token& t : kTokens) {
      entries[i].Code = t.code;
      ShortToCharArray(entries[i].Name, t.name, LARK_TOKEN_NAME);
      ++i;
    }
    type.Callback = &HostTokenCallback;
    type.TokenCount = static_cast<int32_t>(kTokens.size());
    type.Tokens = entries.empty() ? nullptr : entries.data();
  }
  TemplateType type;
  std::array<TokenEntry, kTokens.size()> entries{};
};

}  // namespace
}  // namespace lark::hostapi

TemplateType* GETTEMPLATE(void) {
  static lark::hostapi::Record record;
  return &record.type;
}
