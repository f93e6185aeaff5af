// DOS-to-ANSI character translation.
#include "pluginlib/charset.h"

namespace lark::plugin {
namespace {

// Indexed by DOS byte minus 0x80; the DOS-to-ANSI direction reads one entry per byte, and the
// other direction scans the whole table for a byte's first match.
constexpr unsigned char kTable[46] = {0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF,
                                      0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,
                                      0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83, 0xE1, 0xED, 0xF3, 0xFA,
                                      0xF1, 0xD1, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xBD, 0xBC};

}  // namespace

void TranslateCharset(char* buf, int direction) noexcept {
  // A null buffer returns with nothing touched.
  if (!buf) return;
  for (; *buf; ++buf) {
    auto b = static_cast<unsigned char>(*buf);
    if (direction == kDosToAnsi) {
      // sizeof kTable is 46, so bytes below 0x80 and from 0xAE up keep their value.
      if (b >= 0x80 && b < 0x80 + sizeof kTable) *buf = static_cast<char>(kTable[b - 0x80]);
    } else {
      for (unsigned i = 0; i < sizeof kTable; ++i)
        if (kTable[i] == b) {
          *buf = static_cast<char>(0x80 + i);
          // Stopping at the first match keeps the lowest index if a byte appears twice.
          break;
        }
    }
  }
}

}  // namespace lark::plugin
