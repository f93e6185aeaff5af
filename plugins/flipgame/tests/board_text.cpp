// Boards from and to eight lines of ".", "W" and "B".
#include "board_text.h"

#include <stdexcept>

namespace lark::flipgame::test {

// Converts between test boards and text. Position fills a Board from eight rows of '.', 'W' and
// 'B' with the given skill. It throws invalid_argument for a row that is not eight long or for any
// other character. Show writes the cells back as letters, '?' for any value above 2, followed by a
// line with the skill.
Board Position(const Rows& rows, int skill) {
  Board board;
  board.skill = skill;
  for (int r = 0; r < kSize; ++r) {
    if (rows[r].size() != kSize) throw std::invalid_argument("a row needs 8 cells");
    for (int c = 0; c < kSize; ++c) {
      switch (rows[r][c]) {
        case '.': board.At(r, c) = kEmpty; break;
        case 'W': board.At(r, c) = kVisitor; break;
        case 'B': board.At(r, c) = kComputer; break;
        default: throw std::invalid_argument("a cell is '.', 'W' or 'B'");
      }
    }
  }
  return board;
}

std::string Show(const Board& board) {
  static constexpr char kLetters[] = ".WB";
  std::string text = "\n";
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) text.push_back(board.At(r, c) < 3 ? kLetters[board.At(r, c)] : '?');
    text.push_back('\n');
  }
  return text + "skill " + std::to_string(board.skill) + "\n";
}

}  // namespace lark::flipgame::test
