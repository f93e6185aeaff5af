// In-place edits of terminated texts in caller buffers. `size` is the
// buffer's capacity with its terminator; nothing is ever written past it
// (text that does not fit is cut).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lark::plugin {

// Moves the tail of buf from pos (at most the text's length) right by the
// length of text and copies text in at pos.
void StrInsert(const char* text, char* buf, std::size_t pos, std::size_t size) noexcept;
// Removes count characters at pos; both are cut at the end of the text.
void StrDelete(char* buf, std::size_t pos, std::size_t count) noexcept;
// Decimal text of n (under the global lock); buf holds at least 12 (IntToText)
// or 21 (LongToStr) bytes. Answers buf.
char* IntToText(int32_t n, char* buf) noexcept;
char* LongToStr(int64_t n, char* buf) noexcept;
// Upper-cases in place; a null buffer is allowed.
void StrUpper(char* buf) noexcept;
// Puts `fill` in front until the text is `width` characters long.
void PadLeft(char* buf, std::size_t width, char fill, std::size_t size) noexcept;

}  // namespace lark::plugin
