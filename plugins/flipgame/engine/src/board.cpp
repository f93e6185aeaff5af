// The board game's rules: starting position, enclosed lines, legal moves,
// making a move and counting pieces.
#include "flipgame/board.h"

#include <algorithm>

namespace lark::flipgame {
namespace {

// A direction as its row step and its column step, each -1, 0 or 1.
struct Step {
  int dr;
  int dc;
};

// The eight directions, in the order moves try them.
constexpr std::array<Step, 8> kDirections{{
    {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1},
}};

// Number of opponent pieces the player's piece at (row, col) encloses in
// one direction: the walk passes at least one opponent piece and ends on
// the player's own, else 0.
int EnclosedRun(const Board& board, int row, int col, int player, Step step) {
  // Walks from the cell next to (row, col); the start cell itself is never read, so MakeMove can
  // measure before it places the piece.
  const int opponent = Opponent(player);
  int r = row + step.dr;
  int c = col + step.dc;
  int run = 0;
  while (OnBoard(r, c) && board.At(r, c) == opponent) {
    ++run;
    r += step.dr;
    c += step.dc;
  }
  // A run counts only when the walk passed an opponent piece and then stops on the player's own
  // piece on the board. Example: the player at (3,5), opponents at (3,3) and (3,4), a move at
  // (3,2) gives 2; the same line ending at an empty cell or the edge gives 0.
  if (run == 0 || !OnBoard(r, c) || board.At(r, c) != player) return 0;
  return run;
}

// Stops at the first direction with a run, so it answers without measuring every direction.
bool EnclosesAny(const Board& board, int row, int col, int player) {
  return std::any_of(kDirections.begin(), kDirections.end(),
                     [&](Step s) { return EnclosedRun(board, row, col, player, s) > 0; });
}

}  // namespace

// Skill below the range becomes kMinSkill and above it kMaxSkill.
int ClampSkill(int skill) { return std::clamp(skill, kMinSkill, kMaxSkill); }

// Every cell is cleared first, so any earlier board is discarded; `reversed` swaps which side
// holds the diagonal (3,3) and (4,4).
void NewGame(Board& board, int skill, bool reversed) {
  board.cells.fill(kEmpty);
  board.skill = ClampSkill(skill);
  const auto diagonal = static_cast<std::uint8_t>(reversed ? kComputer : kVisitor);
  const auto other = static_cast<std::uint8_t>(reversed ? kVisitor : kComputer);
  board.At(3, 3) = diagonal;
  board.At(4, 4) = diagonal;
  board.At(3, 4) = other;
  board.At(4, 3) = other;
}

// Any value other than the two sides, kEmpty included, gives 0, which IsLegalMove and MakeMove use
// to reject the player.
int Opponent(int player) {
  switch (player) {
    case kVisitor:
      return kComputer;
    case kComputer:
      return kVisitor;
    default:
      return 0;
  }
}

// Takes the row, then the player, then the column, unlike MakeMove; callers must keep that order.
int IsLegalMove(const Board& board, int row, int player, int col) {
  if (Opponent(player) == 0 || !OnBoard(row, col) || board.At(row, col) != kEmpty) return 0;
  return EnclosesAny(board, row, col, player) ? 1 : 0;
}

// Scans row by row and answers 1 at the first legal cell.
int HasLegalMove(const Board& board, int player) {
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c)
      if (IsLegalMove(board, r, player, c)) return 1;
  return 0;
}

// Fills every entry at row * kSize + col with 1 for a legal move, 0 otherwise.
void LegalMoveMap(const Board& board, int player, MoveMap& map) {
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c) map[r * kSize + c] = static_cast<std::uint8_t>(IsLegalMove(board, r, player, c));
}

// All eight runs are measured before any cell changes, so a move that encloses nothing returns 0
// with the board untouched.
int MakeMove(Board& board, int player, int row, int col) {
  if (Opponent(player) == 0 || !OnBoard(row, col) || board.At(row, col) != kEmpty) return 0;
  std::array<int, kDirections.size()> runs{};
  bool encloses = false;
  for (std::size_t d = 0; d < kDirections.size(); ++d) {
    runs[d] = EnclosedRun(board, row, col, player, kDirections[d]);
    encloses = encloses || runs[d] > 0;
  }
  if (!encloses) return 0;
  const auto piece = static_cast<std::uint8_t>(player);
  for (std::size_t d = 0; d < kDirections.size(); ++d)
    for (int i = 1; i <= runs[d]; ++i) board.At(row + i * kDirections[d].dr, col + i * kDirections[d].dc) = piece;
  board.At(row, col) = piece;
  return 1;
}

// Counts cells equal to the value, so kEmpty counts the empty cells.
int CountPieces(const Board& board, int player) {
  return static_cast<int>(std::count(board.cells.begin(), board.cells.end(), player));
}

// The occupied cells: all cells less the empty ones.
int CountAll(const Board& board) { return kCells - CountPieces(board, kEmpty); }

}  // namespace lark::flipgame
