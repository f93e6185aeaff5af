// The game page's 24 tokens and the token callback that writes their
// values from the request's GameBoard.
#pragma once

#include <cstdint>
#include <string>

#include "flipgame/game_board.h"
#include "lark/serverdata.h"
#include "lark/template.h"

namespace lark::flipgame {

inline constexpr int kTokenCount = 24;
// The longest value a token writes; the engine's buffer holds more.
inline constexpr std::size_t kMaxTokenValue = 4095;

// Codes 1 to 24 in the table's order.
enum TokenCode : std::int32_t {
  kTokBoard = 1,
  kTokWinning,
  kTokLosing,
  kTokBlack,
  kTokWhite,
  kTokCanPass,
  kTokPass,
  kTokNewGame,
  kTokGameOver,
  kTokCRow,
  kTokCCol,
  kTokHasMoves,
  kTokNextRow,
  kTokNextCol,
  kTokRow,
  kTokCol,
  kTokIsMove,
  kTokIsBlank,
  kTokPiece,
  kTokWhiteImg,
  kTokBlackImg,
  kTokIsWhite,
  kTokIsBlack,
  kTokSkill,
};

// The table handed to the page-script engine ($board ... $skill). The
// engine does not write it; it is not const only because the record's
// field is not.
TokenEntry* GameTokens();

// The value of a token, at most kMaxTokenValue characters, with every
// "<$" written as "&lt;$". Moves the cursors for $nextrow and $nextcol;
// `aborted` ends the board loops.
std::string TokenValue(GameBoard& game, std::int32_t code, bool aborted);

// The token callback (WDISPATCH): the value of `code` for the GameBoard
// in `context` into `out` (a buffer of the engine's value size); answers 1.
std::int32_t GameTokenCallback(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out);

}  // namespace lark::flipgame
