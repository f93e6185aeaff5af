// UnpackMsg, GetIAddress and SearchText on a handle's open area.
#include "kz/message_text.h"

#include "kz/call_scope.h"
#include "kz/le_view.h"
#include "kz/text_chain.h"

namespace lark::kz {

// `first` is the first text record of the message's chain; `skipFirstLine` is handed on to
// ReadTextChain unchanged.
void UnpackMsg(Handle& h, int32_t first, KzMsgBuffer& msg, bool skipFirstLine) {
  CallScope scope(h);
  ReadTextChain(h.Area().msg, first, msg, skipFirstLine);
}

std::string GetIAddress(Handle& h, int32_t first) {
  CallScope scope(h);
  return FirstTextLine(h.Area().msg, first);
}

bool SearchText(Handle& h, std::span<const uint8_t, kMsgHeaderSize> header, std::string_view pattern) {
  CallScope scope(h);
  // The chain's start is read from the header's text field, so a caller passes only the header
  // bytes, not a record number.
  return SearchTextChain(h.Area().msg, ConstByteView(header).I32(msghdr::kText), pattern);
}

}  // namespace lark::kz
