// Fuzzing the form decoder: a random body, decoded whole and cut into
// random blocks, must give the same form before and after Interpret, within
// the form's limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pluginlib/form_type.h"

namespace {

using namespace lark::plugin;

bool Same(const FormType& a, const FormType& b) {
  if (a.FieldCount() != b.FieldCount() || a.Overflowed() != b.Overflowed()) return false;
  for (int32_t i = 0; i < a.FieldCount(); ++i) {
    if (std::strcmp(a.Field(i).name, b.Field(i).name) != 0) return false;
    if (a.Field(i).ValueBytes() != b.Field(i).ValueBytes()) return false;
  }
  return a.Checksum() == b.Checksum();
}

// Names within 32 characters, values terminated; before Interpret (which
// may double quotes) the values within the form's maximum.
void CheckLimits(const FormType& f, int32_t maxBytes) {
  int64_t total = 0;
  for (int32_t i = 0; i < f.FieldCount(); ++i) {
    if (std::strlen(f.Field(i).name) > static_cast<std::size_t>(kMaxFieldName)) std::abort();
    if (f.Field(i).Value()[f.Field(i).valueLength] != '\0') std::abort();
    total += f.Field(i).valueLength;
  }
  if (f.FieldCount() > kMaxFormFields || (maxBytes >= 0 && total > maxBytes)) std::abort();
}

}  // namespace

// Byte 0: the value maximum (times 4); byte 1: the seed of the block sizes;
// the rest: the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t maxBytes = data[0] * 4;
  uint32_t seed = data[1] | 1u;
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

  auto whole = FormType::Create(1, "u", "o", maxBytes);
  auto cut = FormType::Create(1, "u", "o", maxBytes);
  if (!whole || !cut) std::abort();
  whole->Decode(body);
  for (std::size_t at = 0; at < body.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = std::min<std::size_t>((seed >> 16) % 9, body.size() - at);
    cut->Decode(body.substr(at, n));
    at += n;
  }
  whole->Finish();
  cut->Finish();
  if (!Same(*whole, *cut)) std::abort();
  CheckLimits(*whole, maxBytes);
  whole->Interpret();
  cut->Interpret();
  if (!Same(*whole, *cut)) std::abort();
  CheckLimits(*whole, -1);
  return 0;
}
