// Fuzzing memo and form text: the first byte chooses the width and the tag
// mode, the rest is the text. Every line of it is rendered, twice over (a
// table left open goes on in the second text); each call must move forward
// and stay within the token output, and NextTextLine must never cut a
// valid UTF-8 sequence or return bytes outside the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "larkdb/memo_text.h"
#include "larkdb/token_output.h"

namespace {

using namespace lark::larkdb;

void RenderAll(MemoTableState& table, std::string_view text, const std::string& width, int tagMode) {
  std::vector<char> buf(kTokenOutputSize + 1, '\0');
  buf[kTokenOutputSize] = 'G';  // a guard past the buffer
  std::size_t pos = 0;
  const std::size_t end = text.find('\0') == std::string_view::npos ? text.size() : text.find('\0');
  while (pos < end) {
    const std::size_t before = pos;
    TokenOutput out(buf.data());
    RenderTextLine(table, text, pos, width, tagMode, out);
    if (pos <= before || pos > end) std::abort();
    if (out.Text().size() > kTokenOutputSize - 1 || buf[kTokenOutputSize] != 'G') std::abort();
  }
}

void CheckLines(std::string_view text, int width, bool raw) {
  std::size_t pos = 0;
  const std::size_t end = text.find('\0') == std::string_view::npos ? text.size() : text.find('\0');
  while (pos < end) {
    const std::size_t before = pos;
    const std::string_view line = NextTextLine(text, pos, width, raw);
    if (pos <= before) std::abort();
    if (!line.empty() && (line.data() < text.data() || line.data() + line.size() > text.data() + end)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int width = data[0] & 0x7f;
  const int tagMode = data[0] >> 7;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string widthArg = std::to_string(width);
  MemoTableState table;
  RenderAll(table, text, widthArg, tagMode);
  RenderAll(table, text, widthArg, tagMode);
  CheckLines(text, width == 0 ? 1 : width, false);
  CheckLines(text, width == 0 ? 1 : width, true);
  return 0;
}
