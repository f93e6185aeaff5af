// The operations on a caller's message buffer. Line strings are allocated
// through the engine's counting allocator: max(78, length + 1) bytes when
// added by these calls (text reading allocates max(78, length) + 1). A
// count above 1000 in a caller's buffer is treated as 1000; indexes outside
// the ranges below change nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/kz_msg_buffer.h"

namespace lark::kz {

// A copy of `text` (cut to 255) as a short string in a block of `storage`
// bytes (at least length + 1); null when the allocator refuses.
uint8_t* NewShortString(std::string_view text, std::size_t storage);
void FreeShortString(uint8_t* s);
// The characters of a short string (null = empty).
std::string_view ShortStringText(const uint8_t* s);

// Count 0, no address, every line pointer null; frees nothing.
void ClearMsg(KzMsgBuffer& msg);
// Appends a copy when fewer than 1000 lines are held.
void AddLine(KzMsgBuffer& msg, std::string_view line);
// Inserts a copy as line `index` (1..count + 1) when fewer than 1000 lines.
void InsertLine(KzMsgBuffer& msg, std::string_view line, int32_t index);
// Frees line `index` (1..count) and closes the gap.
void DeleteLine(KzMsgBuffer& msg, int32_t index);
// Frees the address and every line, then clears the buffer, so a second
// call or a later use frees nothing twice.
void DisposeMsg(KzMsgBuffer& msg);
// Replaces the address; an empty one leaves none.
void AddIAddr(KzMsgBuffer& msg, std::string_view address);

}  // namespace lark::kz
