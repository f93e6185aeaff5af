// The board in links: 22 letters for the cells, three cells a letter, and
// one letter for the skill.
#pragma once

#include <string>
#include <string_view>

#include "flipgame/board.h"

namespace lark::flipgame {

inline constexpr std::size_t kGroups = 22;
inline constexpr std::size_t kEncodedLength = kGroups + 1;
inline constexpr char kFirstGroupLetter = 'A';
inline constexpr char kLastGroupLetter = '[';  // 'A' + 2 + 3 * 2 + 9 * 2

// Cells c0, c1, c2 (in row order) become 'A' + c0 + 3 c1 + 9 c2; the 64th
// cell alone is the 22nd letter; then the letter 64 + skill.
std::string EncodeBoard(const Board& board);

// Reads letters until ".", the end of the text or the 23rd character.
// Decoding ends at the first group letter outside 'A' to '[': the cells it
// did not reach stay empty and the skill 1. The 23rd character gives the
// skill, its code less 64 limited to 1 to 5.
Board DecodeBoard(std::string_view text);

}  // namespace lark::flipgame
