// Fuzzing memo and form text: the first two bytes choose the width (0 to
// 2111: below, across and above the token's range 1 to 1900, and the table
// layout's 2095) and the tag mode, the rest is the text. Every line of it
// is rendered, twice over (a table left open goes on in the second text);
// each call must move forward and stay within the token output. Every
// line NextTextLine takes must lie inside the text, start and end between
// characters (a valid UTF-8 sequence is never cut) and hold at most
// `width` characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "larkdb/memo_text.h"
#include "larkdb/token_output.h"

namespace {

using namespace lark::larkdb;

constexpr int kWidthSpan = 2112;

// For each byte of the text: true where a character starts. A character is
// a valid UTF-8 sequence of two to four bytes (shortest form, no
// surrogates, at most U+10FFFF), else a single byte. Written apart from
// the renderer's own reading, from the encoding's definition.
std::vector<bool> CharacterStarts(std::string_view text) {
  std::vector<bool> starts(text.size() + 1, false);
  std::size_t i = 0;
  while (i < text.size()) {
    starts[i] = true;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t n = 1;
    std::uint32_t cp = 0;
    if (lead >= 0xC0 && lead < 0xE0) n = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead < 0xF0) n = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead < 0xF8) n = 4, cp = lead & 0x07;
    bool valid = n > 1 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    i += valid ? n : 1;
  }
  starts[text.size()] = true;
  return starts;
}

std::size_t TextEnd(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text.size() : nul;
}

void RenderAll(MemoTableState& table, std::string_view text, const std::vector<bool>& starts,
               const std::string& width, int tagMode) {
  std::vector<char> buf(kTokenOutputSize + 1, '\0');
  buf[kTokenOutputSize] = 'G';  // a guard past the buffer
  std::size_t pos = 0;
  const std::size_t end = TextEnd(text);
  while (pos < end) {
    const std::size_t before = pos;
    TokenOutput out(buf.data());
    RenderTextLine(table, text, pos, width, tagMode, out);
    if (pos <= before || pos > end || !starts[pos]) std::abort();
    if (out.Text().size() > kTokenOutputSize - 1 || buf[kTokenOutputSize] != 'G') std::abort();
  }
}

void CheckLines(std::string_view text, const std::vector<bool>& starts, int width, bool raw) {
  std::size_t pos = 0;
  const std::size_t end = TextEnd(text);
  while (pos < end) {
    const std::size_t before = pos;
    const std::string_view line = NextTextLine(text, pos, width, raw);
    if (pos <= before || pos > end || !starts[pos]) std::abort();
    if (line.empty()) continue;
    if (line.data() < text.data() || line.data() + line.size() > text.data() + end) std::abort();
    const std::size_t first = static_cast<std::size_t>(line.data() - text.data());
    const std::size_t last = first + line.size();
    if (!starts[first] || !starts[last]) std::abort();
    int characters = 0;
    for (std::size_t k = first; k < last; ++k) characters += starts[k] ? 1 : 0;
    if (characters > width) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = (((data[0] & 0x7f) << 8) | data[1]) % kWidthSpan;
  const int tagMode = data[0] >> 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::vector<bool> starts = CharacterStarts(text);
  const std::string widthArg = std::to_string(width);
  MemoTableState table;
  RenderAll(table, text, starts, widthArg, tagMode);
  RenderAll(table, text, starts, widthArg, tagMode);
  const int lineWidth = width == 0 ? 1 : width;
  CheckLines(text, starts, lineWidth, false);
  CheckLines(text, starts, lineWidth, true);
  return 0;
}
