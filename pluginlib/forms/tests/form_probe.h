// What a test compares of a decoded form: every field's name and value
// bytes, the field count and the overflow mark; and the body pieces a test
// feeds it in.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pluginlib/form_type.h"

namespace lark::plugin::test {

struct FormProbe {
  std::vector<std::pair<std::string, std::string>> fields;
  bool overflowed = false;
  friend bool operator==(const FormProbe&, const FormProbe&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const FormProbe& p) {
  os << p.fields.size() << " fields" << (p.overflowed ? ", overflowed" : "") << ":";
  for (const auto& [name, value] : p.fields) {
    os << " " << name << "=[";
    for (unsigned char c : value) {
      if (c >= 0x20 && c < 0x7F) {
        os << c;
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        os << '%' << kHex[c >> 4] << kHex[c & 15];
      }
    }
    os << "]";
  }
  return os;
}

inline FormProbe Probe(const FormType& form) {
  FormProbe p;
  for (int32_t i = 0; i < form.FieldCount(); ++i) {
    p.fields.emplace_back(form.Field(i).name, std::string(form.Field(i).ValueBytes()));
  }
  p.overflowed = form.Overflowed();
  return p;
}

// The body cut into blocks of `size` bytes (the last may be shorter).
inline std::vector<std::string_view> Blocks(std::string_view body, std::size_t size) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < body.size(); at += size) out.push_back(body.substr(at, size));
  return out;
}

// Decodes the blocks into a new form and finishes it.
inline std::shared_ptr<FormType> DecodeForm(const std::vector<std::string_view>& blocks,
                                            int32_t maxBytes = 1000000) {
  auto form = FormType::Create(1, "$POSTFORM.x", "/tmp/out.htm", maxBytes);
  if (!form) return form;
  for (std::string_view b : blocks) form->Decode(b);
  form->Finish();
  return form;
}

inline std::shared_ptr<FormType> DecodeForm(std::string_view body, int32_t maxBytes = 1000000) {
  return DecodeForm(std::vector<std::string_view>{body}, maxBytes);
}

}  // namespace lark::plugin::test
