// Minimax without pruning to the skill's depth; the best moves at depth 1
// are collected so that ties are broken by the caller's generator.
#include "flipgame/search.h"

#include <algorithm>
#include <limits>

#include "flipgame/evaluate.h"

namespace lark::flipgame {
namespace {

// A null flag never aborts; the flag is read without ordering, so a set flag is seen at some later
// node.
bool Aborted(const std::int32_t* abort) { return abort != nullptr && __atomic_load_n(abort, __ATOMIC_RELAXED) != 0; }

// Keeps every move tying the best value so far; a higher value clears the list, a lower one is
// dropped.
void Record(SearchState& state, int value, Move move) {
  if (value < state.bestValue) return;
  if (value > state.bestValue) state.best.clear();
  state.best.push_back(move);
  state.bestValue = value;
}

}  // namespace

// The depth is raised on entry and lowered before return, so it is the current ply. With skill 1
// the root's moves are evaluated directly; with skill 3 plies 1 and 2 recurse and ply 3 evaluates.
int Minimax(const Board& board, int toMove, int root, SearchState& state, const std::int32_t* abort) {
  ++state.nodes;
  // Returns before raising the depth, so an aborted node leaves the counter balanced.
  if (Aborted(abort)) return 0;
  ++state.depth;
  const bool deeper = board.skill > state.depth;
  const int opponent = Opponent(toMove);
  int lowest = std::numeric_limits<int>::max();
  int highest = std::numeric_limits<int>::min();
  bool moved = false;
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      // Each move is tried on a fresh copy, so the caller's board never changes.
      Board next = board;
      if (!MakeMove(next, toMove, r, c)) continue;
      moved = true;
      const int value = deeper ? Minimax(next, opponent, root, state, abort) : EvaluateBoard(next, root);
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
      if (state.depth == 1) Record(state, value, {r, c});
    }
  }
  int value;
  // With no legal move the same board passes to the opponent and uses a ply.
  if (!moved)  // a pass
    value = deeper ? Minimax(board, opponent, root, state, abort) : EvaluateBoard(board, root);
  else
    value = toMove == root ? highest : lowest;
  --state.depth;
  return value;
}

int Search(const Board& board, int player, SearchState& state, const std::int32_t* abort) {
  state = SearchState{};
  return Minimax(board, player, player, state, abort);
}

Move ChooseMove(const Board& board, int player, const std::int32_t* abort, const PickIndex& pick) {
  SearchState state;
  Search(board, player, state, abort);
  const int count = static_cast<int>(state.best.size());
  if (count == 0) return {};
  if (count == 1) return state.best.front();
  // The generator's answer is clamped, so an out-of-range pick still names a recorded move.
  const int at = std::clamp(pick(count), 0, count - 1);
  return state.best[static_cast<std::size_t>(at)];
}

}  // namespace lark::flipgame
