// The handle calls on message texts in the open area's NAME.MSG: reading a
// text into a caller's buffer, its first line, and searching it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kz/area_format.h"
#include "kz/handle.h"
#include "lark/kz_msg_buffer.h"

namespace lark::kz {

// Appends the lines of the text starting at record `first` (the first line
// skipped when asked).
void UnpackMsg(Handle& h, int32_t first, KzMsgBuffer& msg, bool skipFirstLine);
// The unpacked first line of the text (its address line when it has one).
std::string GetIAddress(Handle& h, int32_t first);
// True when `pattern` occurs in an upper-cased line of the header's text.
bool SearchText(Handle& h, std::span<const uint8_t, kMsgHeaderSize> header, std::string_view pattern);

}  // namespace lark::kz
