// The computer's judgement of a position: square weights adjusted for
// occupied corners and filled edges, own pieces against the opponent's.
#pragma once

#include "flipgame/board.h"

namespace lark::flipgame {

// The value of a player without a piece: four times the corner weight,
// negated.
inline constexpr int kNoPieceValue = -3996;

// The position's value for the player: the sum of the weights of the
// player's pieces less the opponent's. A player without a piece is valued
// kNoPieceValue, on a full board too; otherwise a full board is valued by
// the player's piece count.
int EvaluateBoard(const Board& board, int player);

}  // namespace lark::flipgame
