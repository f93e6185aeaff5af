// The board game's board and rules: an 8 x 8 board of cells in row order,
// the skill, and the moves of the two sides. Pure computation, no I/O;
// every routine works on the caller's board only.
#pragma once

#include <array>
#include <cstdint>

namespace lark::flipgame {

inline constexpr int kSize = 8;
inline constexpr int kCells = kSize * kSize;

// Cell values, which are also the player numbers.
inline constexpr std::uint8_t kEmpty = 0;
inline constexpr int kVisitor = 1;   // shown as white
inline constexpr int kComputer = 2;  // shown as black

inline constexpr int kMinSkill = 1;
inline constexpr int kMaxSkill = 5;

// Cell of row r, column c at r * 8 + c; each cell 0, 1 or 2. The skill
// (1 to 5) is also the computer's search depth.
struct Board {
  std::array<std::uint8_t, kCells> cells{};
  int skill = kMinSkill;

  std::uint8_t At(int row, int col) const { return cells[row * kSize + col]; }
  std::uint8_t& At(int row, int col) { return cells[row * kSize + col]; }
  friend bool operator==(const Board&, const Board&) = default;
};

// A flag per cell, in row order.
using MoveMap = std::array<std::uint8_t, kCells>;

inline bool OnBoard(int row, int col) { return row >= 0 && row < kSize && col >= 0 && col < kSize; }

// The skill limited to 1 to 5.
int ClampSkill(int skill);

// Empties the board, sets the skill (limited to 1 to 5) and the four
// starting pieces: (3,3) and (4,4) the visitor's, (3,4) and (4,3) the
// computer's; the other way round when reversed.
void NewGame(Board& board, int skill, bool reversed);

// 2 for 1, 1 for 2, 0 for anything else.
int Opponent(int player);

// 1 when the cell is empty and the player's piece there would enclose a
// line in some direction. Note the argument order: row, player, column.
int IsLegalMove(const Board& board, int row, int player, int col);
// 1 when some cell is a legal move for the player.
int HasLegalMove(const Board& board, int player);
void LegalMoveMap(const Board& board, int player, MoveMap& map);

// Turns every line the piece encloses, in the directions' order, places
// the piece and answers 1. A cell off the board, an occupied cell or one
// that encloses nothing answers 0 and leaves the board unchanged.
int MakeMove(Board& board, int player, int row, int col);

int CountPieces(const Board& board, int player);
int CountAll(const Board& board);

}  // namespace lark::flipgame
