// Fields of a file's record.
#include "filelib/file_record.h"

#include <algorithm>

namespace lark::filelib {

std::string ShortField(const uint8_t* rec, std::size_t offset, std::size_t field) {
  // The first byte holds the text length; it is capped at field - 1, so a larger length byte never
  // reads past the field's text bytes.
  const std::size_t length = std::min<std::size_t>(rec[offset], field - 1);
  return std::string(reinterpret_cast<const char*>(rec + offset + 1), length);
}

void SetShortField(uint8_t* rec, std::size_t offset, std::size_t field, std::string_view text) {
  // Text longer than field - 1 is cut, and the whole field is zeroed first so no bytes of an
  // older, longer value remain.
  text = text.substr(0, field - 1);
  std::fill(rec + offset, rec + offset + field, uint8_t{0});
  rec[offset] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), rec + offset + 1);
}

std::string ExtraLine(const DirRecord& r, int line) {
  if (line == 0) return ShortField(r.data(), KZ_DIRREC_EXTRA1, KZ_DIRREC_EXTRA_FIELD);
  // The second extra line counts only when the record's KZ_DIRREC_IN_ALT_PATH byte is zero; any
  // other line number gives an empty string.
  if (line == 1 && r[KZ_DIRREC_IN_ALT_PATH] == 0) return ShortField(r.data(), KZ_DIRREC_EXTRA2, KZ_DIRREC_EXTRA_FIELD);
  return {};
}

}  // namespace lark::filelib
