// Appending numbers and characters, and the client address text.
#include "pluginlib/small_text.h"

#include <charconv>
#include <cstring>

namespace lark::plugin {
namespace {

// Appends `addLength` bytes after the current text, all or nothing: a refusal leaves `text`
// exactly as it was. strnlen stops at `size - 1`, so the terminator's byte is always kept free.
bool Append(char* text, const char* add, std::size_t addLength, std::size_t size) noexcept {
  if (!text || size == 0) return false;
  const std::size_t length = strnlen(text, size - 1);
  // There must be room for the terminator too. For example, "ab-123c" (7 characters) in an 8-byte
  // buffer plus 1 byte gives 8 >= 8, so it is refused.
  if (length + addLength >= size) return false;
  std::memcpy(text + length, add, addLength);
  text[length + addLength] = '\0';
  return true;
}

}  // namespace

bool AppendInt(char* text, int32_t n, std::size_t size) noexcept {
  // Twelve bytes hold the longest int32_t text, "-2147483648" (11 characters). to_chars writes no
  // terminator, so the length is taken from the returned pointer.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  return Append(text, digits, static_cast<std::size_t>(end - digits), size);
}

bool AppendChar(char* text, char ch, std::size_t size) noexcept {
  // A '\0' would end the text at once, so it is refused instead of appended.
  return ch != '\0' && Append(text, &ch, 1, size);
}

char* ClientAddressText(const SERVERDATA* sd, char* out) noexcept {
  if (!out) return out;
  // `out` is emptied first so that the appends start from an empty text; a null `sd` therefore
  // answers "".
  out[0] = '\0';
  if (!sd) return out;
  for (int i = 0; i < 4; ++i) {
    if (i) AppendChar(out, '.', kAddressTextSize);
    AppendInt(out, sd->ClientAddr[i], kAddressTextSize);
  }
  return out;
}

}  // namespace lark::plugin
