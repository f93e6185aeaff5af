// Boards written as eight strings of eight characters: "." empty, "W" the
// visitor's piece, "B" the computer's.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "flipgame/board.h"

namespace lark::flipgame::test {

using Rows = std::array<std::string_view, kSize>;

Board Position(const Rows& rows, int skill = 1);
// The board as eight lines, for failure messages.
std::string Show(const Board& board);

}  // namespace lark::flipgame::test
