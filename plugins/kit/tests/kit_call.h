// Calling the library in-process as the engine does: the function's name
// looked up in GETTEMPLATE's table, the argument text, and a value buffer
// of exactly the engine's size, so that a write past it is caught.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"

namespace lark::kit::test {

// The code of a function name in the library's table, read once (as the
// engine reads it when it loads the library); 0 when none.
inline int32_t CodeOf(std::string_view name) {
  static const std::vector<TokenEntry> table = [] {
    const TemplateType* t = GETTEMPLATE();
    return std::vector<TokenEntry>(t->Tokens, t->Tokens + t->TokenCount);
  }();
  for (const TokenEntry& e : table)
    if (name == e.Name) return e.Code;
  return 0;
}

// "name args" (the text after the first blank is the argument text).
inline std::string Kit(SERVERDATA* sd, std::string_view call) {
  const std::size_t blank = call.find(' ');
  const std::string_view name = call.substr(0, blank);
  std::string args(blank == std::string_view::npos ? std::string_view() : call.substr(blank + 1));
  const int32_t code = CodeOf(name);
  if (code == 0) return "(no function " + std::string(name) + ")";
  std::vector<char> out(kValueSize, 'x');
  if (KITDISPATCH(sd, code, args.data(), nullptr, out.data()) != 1) return "(result not 1)";
  return std::string(out.data(), ::strnlen(out.data(), out.size()));
}

}  // namespace lark::kit::test
