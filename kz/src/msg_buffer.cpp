// Message buffer operations over the counting allocator.
#include "kz/msg_buffer.h"

#include <algorithm>
#include <cstring>

#include "support/counting_alloc.h"

namespace lark::kz {
namespace {

// A count above KZ_MSG_MAX_LINES is clamped, so no loop indexes past `lines`.
uint16_t Count(const KzMsgBuffer& msg) {
  return std::min<uint16_t>(msg.count, KZ_MSG_MAX_LINES);
}

// Text is capped at 255 plus a length byte, with at least 78 bytes kept: a 10-character line gets
// 78, a 300-character one 256.
std::size_t AddedStorage(std::string_view line) {
  return std::max<std::size_t>(78, std::min<std::size_t>(line.size(), 255) + 1);
}

}  // namespace

// A length byte, then the text cut to 255 characters, the rest zeroed; nullptr when the allocation
// fails.
uint8_t* NewShortString(std::string_view text, std::size_t storage) {
  std::size_t len = std::min<std::size_t>(text.size(), 255);
  storage = std::max(storage, len + 1);
  auto* p = static_cast<uint8_t*>(mem::GetMem(storage, "MsgBuffer line"));
  if (!p) return nullptr;
  std::memset(p, 0, storage);
  p[0] = static_cast<uint8_t>(len);
  if (len) std::memcpy(p + 1, text.data(), len);
  return p;
}

void FreeShortString(uint8_t* s) {
  if (s) mem::FreeMem(s);
}

std::string_view ShortStringText(const uint8_t* s) {
  if (!s) return {};
  return {reinterpret_cast<const char*>(s + 1), s[0]};
}

// Pointers are dropped, not freed; DisposeMsg frees them first.
void ClearMsg(KzMsgBuffer& msg) {
  msg.count = 0;
  msg.address = nullptr;
  std::fill(std::begin(msg.lines), std::end(msg.lines), nullptr);
}

// Nothing is added when the buffer is full or the allocation fails.
void AddLine(KzMsgBuffer& msg, std::string_view line) {
  uint16_t n = Count(msg);
  if (n >= KZ_MSG_MAX_LINES) return;
  uint8_t* p = NewShortString(line, AddedStorage(line));
  if (!p) return;
  msg.lines[n] = p;
  msg.count = static_cast<uint16_t>(n + 1);
}

// `index` is 1-based and n+1 appends: with n=3 and index 2, lines[3] and lines[2] move up one and
// the new line lands in lines[1].
void InsertLine(KzMsgBuffer& msg, std::string_view line, int32_t index) {
  uint16_t n = Count(msg);
  if (n >= KZ_MSG_MAX_LINES || index < 1 || index > n + 1) return;
  uint8_t* p = NewShortString(line, AddedStorage(line));
  if (!p) return;
  for (int32_t i = n; i >= index; --i) msg.lines[i] = msg.lines[i - 1];
  msg.lines[index - 1] = p;
  msg.count = static_cast<uint16_t>(n + 1);
}

// Later lines shift down one, and the vacated last slot is cleared.
void DeleteLine(KzMsgBuffer& msg, int32_t index) {
  uint16_t n = Count(msg);
  if (index < 1 || index > n) return;
  FreeShortString(msg.lines[index - 1]);
  for (int32_t i = index; i < n; ++i) msg.lines[i - 1] = msg.lines[i];
  msg.lines[n - 1] = nullptr;
  msg.count = static_cast<uint16_t>(n - 1);
}

void DisposeMsg(KzMsgBuffer& msg) {
  FreeShortString(msg.address);
  uint16_t n = Count(msg);
  for (uint16_t i = 0; i < n; ++i) FreeShortString(msg.lines[i]);
  ClearMsg(msg);
}

// The old address is freed first; an empty one leaves none.
void AddIAddr(KzMsgBuffer& msg, std::string_view address) {
  FreeShortString(msg.address);
  msg.address = nullptr;
  if (address.empty()) return;
  msg.address = NewShortString(address, AddedStorage(address));
}

}  // namespace lark::kz
