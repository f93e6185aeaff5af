// $XSTRING, $ZPADL and $DEBUG.
#include "larkdb/tokens_text.h"

#include <string>

#include "pluginlib/hex_escape.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/log.h"

namespace lark::larkdb {
namespace {

std::string_view SkipBlanks(std::string_view text) noexcept {
  const std::size_t at = text.find_first_not_of(' ');
  // Text that is empty or all blanks gives an empty view rather than npos arithmetic.
  return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

}  // namespace

void TokXString(TokenCall& call) {
  char buf[kXStringSize] = {};
  // Up to kXStringTake bytes are copied into the zeroed buffer, so the rest of buf stays zero
  // before HexEncode works on all sizeof buf bytes.
  call.args.substr(0, kXStringTake).copy(buf, kXStringTake);
  plugin::HexEncode(buf, sizeof buf);
  call.out.Write(buf);
}

void TokZPadL(TokenCall& call) {
  std::string_view rest = SkipBlanks(call.args);
  const std::size_t wordEnd = std::min(rest.find(' '), rest.size());
  // The width comes from the leading digits of the first word, with at most kZeroFillWidthMax
  // characters read.
  const int width = plugin::LeadingInt32(rest.substr(0, std::min(wordEnd, kZeroFillWidthMax)));
  rest = SkipBlanks(rest.substr(wordEnd));
  // For "5 42" the width is 5 and rest is "42", so fill is 3 and "00042" is written; text at least
  // as long as the width is written unpadded.
  const long fill = static_cast<long>(width) - static_cast<long>(rest.size());
  if (fill > 0) call.out.Write(std::string(static_cast<std::size_t>(fill), '0'));
  call.out.Write(rest);
}

void TokDebug(TokenCall& call) {
  std::string line;
  // Control characters and DEL become blanks, so each call logs exactly one line.
  for (char c : call.args) line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
  plugin::LogLine(line);
}

}  // namespace lark::larkdb
