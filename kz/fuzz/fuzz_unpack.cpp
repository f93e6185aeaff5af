// libFuzzer target over one line of the packed text format: unpacking any
// bytes never yields more than 255 characters, and a line of printable
// characters packs and unpacks to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kz/line_packing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
  if (lark::kz::UnpackLine(bytes).size() > lark::kz::kMaxLineLength) std::abort();
  std::string line = bytes.substr(0, lark::kz::kMaxLineLength);
  for (char& c : line) c = static_cast<char>(32 + static_cast<unsigned char>(c) % 95);
  std::string packed = lark::kz::PackLine(line);
  if (packed.size() > lark::kz::kMaxLineLength) std::abort();
  if (lark::kz::UnpackLine(packed) != line) std::abort();
  return 0;
}
