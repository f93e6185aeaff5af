// Position values: the square weights, raised beside occupied corners and
// inside filled stretches of an edge, summed for one side against the
// other.
#include "flipgame/evaluate.h"

#include <array>

namespace lark::flipgame {
namespace {

using Weights = std::array<int, kCells>;

constexpr Weights kSquareWeights{
    999, 3,   5,   5,   5,   5,   3,   999,  //
    3,   -35, -14, -14, -14, -14, -35, 3,    //
    5,   -14, 1,   1,   1,   1,   -14, 5,    //
    5,   -14, 1,   1,   1,   1,   -14, 5,    //
    5,   -14, 1,   1,   1,   1,   -14, 5,    //
    5,   -14, 1,   1,   1,   1,   -14, 5,    //
    3,   -35, -14, -14, -14, -14, -35, 3,    //
    999, 3,   5,   5,   5,   5,   3,   999,  //
};

inline constexpr int kCornerNeighbourWeight = 5;
inline constexpr int kCornerDiagonalWeight = 1;
inline constexpr int kFilledEdgeInnerWeight = 1;

struct Cell {
  int row;
  int col;
};

// An edge as a line of 8 cells and the step that leads one cell inside.
struct Edge {
  Cell start;
  int dr;  // along the edge
  int dc;
  int inR;  // one step inside
  int inC;

  Cell At(int pos) const { return {start.row + pos * dr, start.col + pos * dc}; }
  Cell Inside(int pos) const { return {start.row + pos * dr + inR, start.col + pos * dc + inC}; }
};

constexpr std::array<Edge, 4> kEdges{{
    {{0, 0}, 0, 1, 1, 0},   // top row
    {{7, 0}, 0, 1, -1, 0},  // bottom row
    {{0, 0}, 1, 0, 0, 1},   // left column
    {{0, 7}, 1, 0, 0, -1},  // right column
}};

// A corner with its two edge neighbours and its diagonal neighbour.
struct Corner {
  Cell corner;
  Cell edgeA;
  Cell edgeB;
  Cell diagonal;
};

constexpr std::array<Corner, 4> kCorners{{
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
    {{0, 7}, {0, 6}, {1, 7}, {1, 6}},
    {{7, 0}, {7, 1}, {6, 0}, {6, 1}},
    {{7, 7}, {7, 6}, {6, 7}, {6, 6}},
}};

int Index(Cell cell) { return cell.row * kSize + cell.col; }
bool Occupied(const Board& board, Cell cell) { return board.At(cell.row, cell.col) != kEmpty; }

Weights AdjustedWeights(const Board& board) {
  Weights w = kSquareWeights;
  for (const Corner& k : kCorners) {
    if (!Occupied(board, k.corner)) continue;
    w[Index(k.edgeA)] = kCornerNeighbourWeight;
    w[Index(k.edgeB)] = kCornerNeighbourWeight;
    w[Index(k.diagonal)] = kCornerDiagonalWeight;
  }
  for (const Edge& e : kEdges)
    for (int k = 1; k <= 4; ++k)
      if (Occupied(board, e.At(k)) && Occupied(board, e.At(k + 1)) && Occupied(board, e.At(k + 2)))
        w[Index(e.Inside(k + 1))] = kFilledEdgeInnerWeight;
  return w;
}

}  // namespace

int EvaluateBoard(const Board& board, int player) {
  const int own = CountPieces(board, player);
  if (own == 0) return kNoPieceValue;
  if (CountAll(board) == kCells) return own;
  const Weights w = AdjustedWeights(board);
  const int opponent = Opponent(player);
  int value = 0;
  for (int i = 0; i < kCells; ++i) {
    if (board.cells[i] == kEmpty) continue;
    if (board.cells[i] == player) value += w[i];
    else if (board.cells[i] == opponent) value -= w[i];
  }
  return value;
}

}  // namespace lark::flipgame
