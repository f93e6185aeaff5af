// The computer's move: plain minimax to the board's skill, without pruning,
// over copies of the board, choosing at random among equally good moves.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "flipgame/board.h"

namespace lark::flipgame {

struct Move {
  int row = -1;
  int col = -1;
  friend bool operator==(const Move&, const Move&) = default;
};

inline constexpr int kNoBestValue = -32767;

// The state of one search. Each ChooseMove call has its own, so searches
// on several threads never share it.
struct SearchState {
  int depth = 0;
  int bestValue = kNoBestValue;  // of the moves at depth 1
  std::vector<Move> best;        // the moves that reached bestValue
  std::int64_t nodes = 0;        // Minimax calls, for the figures
};

// Answers a whole number from 0 to count - 1 (count >= 2): the caller's
// random generator.
using PickIndex = std::function<int(int count)>;

// Minimax of the board with `toMove` to move, valued for `root`. The abort
// flag (when not null) is read at every node; once it is set every node
// answers 0 at once, and the moves recorded so far stay in the state.
int Minimax(const Board& board, int toMove, int root, SearchState& state, const std::int32_t* abort);

// Runs the search from depth 0 with `player` as both the player to move
// and the root, into the caller's state.
int Search(const Board& board, int player, SearchState& state, const std::int32_t* abort);

// The player's move: (-1, -1) when no move was recorded (no legal move, or
// the search was aborted before it recorded one), the only best move, or
// the best move at pick(count).
Move ChooseMove(const Board& board, int player, const std::int32_t* abort, const PickIndex& pick);

}  // namespace lark::flipgame
