// The line packer of message texts and file descriptions, a format shared
// with the board program: dictionary codes 3..31 for frequent letter
// groups, run codes (1, length, character; 13 stored as 0) and spaces
// folded into the following character (+128), behind a flag byte (2 spaces
// folded, 4 dictionary used, 6 both).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lark::kz {

inline constexpr std::size_t kMaxLineLength = 255;

// The dictionary text of code 3..31 (codes 13 and 26 stand for themselves
// and are never produced); empty outside that range.
std::string_view DictionaryText(unsigned code) noexcept;

// Packs a line of at most 255 characters (longer input is cut first). The
// result never exceeds 255 characters.
std::string PackLine(std::string_view line);

// Unpacks a stored line. A damaged line never yields more than 255
// characters; a valid one is restored exactly.
std::string UnpackLine(std::string_view packed);

}  // namespace lark::kz
