// One request's game: the board after the visitor's move and the
// computer's reply, what the page shows of it, and the cursors the
// template's board loops move. The token callback's context.
#pragma once

#include <string>

#include "flipgame/board.h"
#include "flipgame/search.h"

namespace lark::flipgame {

struct GameNames {
  std::string visitorImage;   // "white"
  std::string computerImage;  // "black"
  std::string templateName;
};

struct GameBoard {
  Board board;
  Move computerMove;  // (-1, -1) when the computer did not move
  std::string state;  // encoded board "/" visitor image "/" computer image "/" template
  MoveMap visitorMoves{};
  int computerCount = 0;
  int visitorCount = 0;
  int totalCount = 0;
  bool newGame = false;   // exactly 4 pieces
  bool gameOver = false;  // neither side can move
  bool computerCanMove = false;
  bool visitorCanMove = false;
  int rowCursor = -1;
  int colCursor = -1;
  GameNames names;
};

// Fills everything from the board, the computer's move and the names; both
// cursors start at -1.
void FillGameBoard(GameBoard& game, const Board& board, Move computerMove, GameNames names);

}  // namespace lark::flipgame
