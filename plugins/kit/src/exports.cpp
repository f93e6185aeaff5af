// The library protocol's two entries: the library's template record and
// the dispatcher every `<$KIT.name args>` tag calls.
#include <charconv>
#include <cstring>
#include <string_view>

#include "functions.h"
#include "kit/kit.h"
#include "pluginlib/tag_escape.h"
#include "pluginlib/template_fill.h"

namespace lark::kit {
namespace {

// The type and its entries share one static object, so the pointer GETTEMPLATE answers, and the
// entries pointer it holds, stay valid after the call.
struct Record {
  TemplateType type{};
  TokenEntry entries[kFunctionCount]{};
};

Record g_record;

}  // namespace

void Value::PutInt(int64_t n) noexcept {
  // Twenty characters cover any int64_t, sign included, so 24 is always enough for to_chars.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

plugin::Random16& Generator() noexcept {
  // Seeded from the clock only once, on the first call.
  static plugin::Random16 generator(plugin::Random16::ClockSeed());
  return generator;
}

}  // namespace lark::kit

TemplateType* GETTEMPLATE(void) {
  using namespace lark::kit;
  for (std::size_t i = 0; i < kFunctionCount; ++i) {
    TokenEntry& e = g_record.entries[i];
    // Zeroing first keeps Name terminated, since strncpy copies at most size minus 1 bytes. Codes
    // are 1-based, so kFunctions[0] answers code 1.
    std::memset(&e, 0, sizeof e);
    e.Code = static_cast<int32_t>(i + 1);
    std::strncpy(e.Name, kFunctions[i].name, sizeof e.Name - 1);
  }
  lark::plugin::FillTemplateType(&g_record.type, &KITDISPATCH, "", static_cast<int32_t>(kFunctionCount),
                                 g_record.entries);
  return &g_record.type;
}

int32_t KITDISPATCH(SERVERDATA* sd, int32_t code, char* args, void*, char* out) {
  using namespace lark::kit;
  // With no buffer there is nothing to write, yet the call still answers 1.
  if (!out) return 1;
  Value value(out);
  const FunctionEntry* f = FindFunction(code);
  if (!f) return 1;
  Call call{sd, args ? std::string_view(args) : std::string_view(), value};
  try {
    f->fn(call);
  } catch (...) {
    // A throwing function leaves an empty value; escaping still runs on it below.
    out[0] = '\0';
  }
  if (f->escape == Escape::kTagOpen) lark::plugin::EscapeTagOpen(out, kValueSize);
  return 1;
}
