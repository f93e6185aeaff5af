// What a page shows of a game: counts, flags, the visitor's moves and the
// state text every link of the page carries.
#include "flipgame/game_board.h"

#include "flipgame/encoding.h"

namespace lark::flipgame {

void FillGameBoard(GameBoard& game, const Board& board, Move computerMove, GameNames names) {
  game.board = board;
  game.computerMove = computerMove;
  game.names = std::move(names);
  game.state = EncodeBoard(board) + "/" + game.names.visitorImage + "/" + game.names.computerImage + "/" +
               game.names.templateName;
  LegalMoveMap(board, kVisitor, game.visitorMoves);
  game.computerCount = CountPieces(board, kComputer);
  game.visitorCount = CountPieces(board, kVisitor);
  game.totalCount = CountAll(board);
  game.newGame = game.totalCount == 4;
  game.visitorCanMove = HasLegalMove(board, kVisitor) != 0;
  game.computerCanMove = HasLegalMove(board, kComputer) != 0;
  game.gameOver = !game.visitorCanMove && !game.computerCanMove;
  game.rowCursor = -1;
  game.colCursor = -1;
}

}  // namespace lark::flipgame
