// The page of the test plug-in POSTFORM: the decoded form as text, one
// field a line, each value's bytes readable ("%XX" for a byte outside
// printable ASCII and for "%" itself). The end-to-end test builds the same
// text from its own decoding of the body.
#pragma once

#include <cstdio>
#include <string>

#include "pluginlib/form_type.h"

namespace postform {

inline std::string Readable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Everything but the number of blocks the body came in.
inline std::string ListFields(const lark::plugin::FormType& form) {
  char head[96];
  std::snprintf(head, sizeof head, "fields=%d overflow=%d checksum=%08X\n", form.FieldCount(),
                form.Overflowed() ? 1 : 0, static_cast<unsigned>(form.Checksum()));
  std::string out = head;
  for (int32_t i = 0; i < form.FieldCount(); ++i) {
    const lark::plugin::FormField& f = form.Field(i);
    out += Readable(f.name) + "=" + Readable(f.ValueBytes()) + "\n";
  }
  return out;
}

inline std::string Page(const lark::plugin::FormType& form) {
  return "blocks=" + std::to_string(form.Blocks()) + "\n" + ListFields(form);
}

}  // namespace postform
