// In-place edits of terminated texts.
#include "pluginlib/text_edit.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "pluginlib/ascii.h"
#include "pluginlib/global_lock.h"

namespace lark::plugin {

void StrInsert(const char* text, char* buf, std::size_t pos, std::size_t size) noexcept {
  if (!text || !buf || size == 0) return;
  // Bounding by size - 1 treats an unterminated buffer as full; a pos past the text is clamped, so
  // inserting there appends.
  std::size_t len = strnlen(buf, size - 1);
  pos = std::min(pos, len);
  // add and tail are cut so pos + add + tail never passes size - 1. With size 12, "heXYllo" and
  // "12345" at 7: add = min(5, 4) = 4 and tail = 0, giving "heXYllo1234".
  std::size_t add = std::min(std::strlen(text), size - 1 - pos);
  std::size_t tail = std::min(len - pos, size - 1 - pos - add);
  // The tail's old and new places overlap, so it needs memmove, and it must move before text is
  // copied over it.
  std::memmove(buf + pos + add, buf + pos, tail);
  std::memcpy(buf + pos, text, add);
  buf[pos + add + tail] = '\0';
}

void StrDelete(char* buf, std::size_t pos, std::size_t count) noexcept {
  if (!buf) return;
  std::size_t len = std::strlen(buf);
  if (pos >= len) return;
  count = std::min(count, len - pos);
  // The + 1 moves the terminator along with the rest.
  std::memmove(buf + pos, buf + pos + count, len - pos - count + 1);
}

namespace {
template <class N>
char* ToDecimal(N n, char* buf, std::size_t size) noexcept {
  GlobalLockGuard lock;
  // to_chars gets size - 1 bytes so the terminator always has room: 12 holds the 11 characters of
  // "-2147483648".
  auto r = std::to_chars(buf, buf + size - 1, n);
  *r.ptr = '\0';
  return buf;
}
}  // namespace

char* IntToText(int32_t n, char* buf) noexcept { return buf ? ToDecimal(n, buf, 12) : buf; }
char* LongToStr(int64_t n, char* buf) noexcept { return buf ? ToDecimal(n, buf, 21) : buf; }

void StrUpper(char* buf) noexcept {
  if (!buf) return;
  for (; *buf; ++buf) *buf = UpperChar(*buf);
}

void PadLeft(char* buf, std::size_t width, char fill, std::size_t size) noexcept {
  if (!buf || size == 0) return;
  // width is capped to the capacity, so a width of 10 in a 3-byte buffer acts as 2.
  width = std::min(width, size - 1);
  std::size_t len = strnlen(buf, size - 1);
  if (len >= width) return;
  std::size_t add = width - len;
  // Moving len + 1 bytes carries the terminator before the fill is written in front.
  std::memmove(buf + add, buf, len + 1);
  std::memset(buf, fill, add);
}

}  // namespace lark::plugin
