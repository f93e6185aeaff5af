// The game page's tokens: counts and flags of the game, the state text and
// the pass link, and the board loops' cursors with the cell under them.
#include "flipgame/tokens.h"

#include <array>
#include <cstring>

#include "pluginlib/tag_escape.h"

namespace lark::flipgame {
namespace {

// Expands the game page's tokens from a GameBoard passed as the callback context. g_tokens pairs
// each token code with its tag name, and GameTokens hands that table out. GameTokenCallback turns
// a code into text through TokenValue, which bounds and escapes whatever RawValue returns.
// $nextrow and $nextcol move the board's row and column cursors, so the cell tokens read whatever
// cell the template's loops have reached.
std::array<TokenEntry, kTokenCount> g_tokens{{
    {kTokBoard, "$board"},       {kTokWinning, "$winning"},   {kTokLosing, "$losing"},
    {kTokBlack, "$black"},       {kTokWhite, "$white"},       {kTokCanPass, "$canpass"},
    {kTokPass, "$pass"},         {kTokNewGame, "$newgame"},   {kTokGameOver, "$gameover"},
    {kTokCRow, "$crow"},         {kTokCCol, "$ccol"},         {kTokHasMoves, "$hasmoves"},
    {kTokNextRow, "$nextrow"},   {kTokNextCol, "$nextcol"},   {kTokRow, "$row"},
    {kTokCol, "$col"},           {kTokIsMove, "$ismove"},     {kTokIsBlank, "$isblank"},
    {kTokPiece, "$piece"},       {kTokWhiteImg, "$whiteimg"}, {kTokBlackImg, "$blackimg"},
    {kTokIsWhite, "$iswhite"},   {kTokIsBlack, "$isblack"},   {kTokSkill, "$skill"},
}};

// True is "1" and false is the empty string.
std::string Flag(bool on) { return on ? "1" : ""; }

bool CursorOnBoard(int cursor) { return cursor >= 0 && cursor < kSize; }

// The cell under both cursors, or null while either is off the board.
const std::uint8_t* CellAtCursors(const GameBoard& game) {
  // A column cursor of -1, as $nextrow leaves it, or a cursor at 8 after a loop ends gives null,
  // so every cell token then reads false or empty.
  if (!CursorOnBoard(game.rowCursor) || !CursorOnBoard(game.colCursor)) return nullptr;
  return &game.board.cells[game.rowCursor * kSize + game.colCursor];
}

std::uint8_t MoveAtCursors(const GameBoard& game) {
  // Off-board cursors give 0, so visitorMoves is only indexed within its 64 entries; the index is
  // row * 8 + col, so (2,4) is 20.
  if (!CellAtCursors(game)) return 0;
  return game.visitorMoves[game.rowCursor * kSize + game.colCursor];
}

// Advances a cursor; "1" while it stays below 8 and the visitor is there.
std::string Advance(int& cursor, bool aborted) {
  // The cursor stops at kSize, so further calls after the end keep returning the empty flag. From
  // -1 the first call moves it to 0.
  if (cursor < kSize) ++cursor;
  // An aborted request ends a loop early: the flag is empty even while the cursor is still on the
  // board.
  return Flag(cursor < kSize && !aborted);
}

std::string RawValue(GameBoard& game, std::int32_t code, bool aborted) {
  const std::uint8_t* cell = CellAtCursors(game);
  switch (code) {
    case kTokBoard:
      return game.state;
    case kTokWinning:
      return Flag(game.visitorCount > game.computerCount);
    case kTokLosing:
      return Flag(game.visitorCount < game.computerCount);
    case kTokBlack:
      return std::to_string(game.computerCount);
    case kTokWhite:
      return std::to_string(game.visitorCount);
    case kTokCanPass:
      // Passing is offered on a new game, where it lets the computer open, and when the visitor
      // has no move and the game is not over.
      return Flag(game.newGame || (!game.visitorCanMove && !game.gameOver));
    case kTokPass:
      // The encoded state follows the fixed move text "88"; the end-to-end tests show this link
      // makes the computer move.
      return "<A href=\"$FLIPGAME.88" + game.state + "\">";
    case kTokNewGame:
      return Flag(game.newGame);
    case kTokGameOver:
      return Flag(game.gameOver);
    case kTokCRow:
      // A negative row means there was no computer move. The values shown are 1-based, so row 0
      // reads "1", unlike $row and $col.
      return game.computerMove.row < 0 ? "" : std::to_string(game.computerMove.row + 1);
    case kTokCCol:
      return game.computerMove.col < 0 ? "" : std::to_string(game.computerMove.col + 1);
    case kTokHasMoves:
      return Flag(game.visitorCanMove);
    case kTokNextRow:
      // Starting a row puts the column cursor back to -1, so the next $nextcol lands on column 0.
      game.colCursor = -1;
      return Advance(game.rowCursor, aborted);
    case kTokNextCol:
      return Advance(game.colCursor, aborted);
    case kTokRow:
      return CursorOnBoard(game.rowCursor) ? std::to_string(game.rowCursor) : "";
    case kTokCol:
      return CursorOnBoard(game.colCursor) ? std::to_string(game.colCursor) : "";
    case kTokIsMove:
      return Flag(MoveAtCursors(game) != 0);
    case kTokIsBlank:
      // cell is null off the board, so each of the cell tests below is false there.
      return Flag(cell && *cell == kEmpty);
    case kTokPiece:
      if (cell && *cell == kVisitor) return game.names.visitorImage;
      if (cell && *cell == kComputer) return game.names.computerImage;
      return "";
    case kTokWhiteImg:
      return game.names.visitorImage;
    case kTokBlackImg:
      return game.names.computerImage;
    case kTokIsWhite:
      return Flag(cell && *cell == kVisitor);
    case kTokIsBlack:
      return Flag(cell && *cell == kComputer);
    case kTokSkill:
      return std::to_string(game.board.skill);
    default:
      return "";
  }
}

}  // namespace

TokenEntry* GameTokens() { return g_tokens.data(); }

std::string TokenValue(GameBoard& game, std::int32_t code, bool aborted) {
  std::string value = RawValue(game, code, aborted);
  // The value is cut to kMaxTokenValue before escaping, so the escaper gets bounded input. The
  // second cut keeps the result within the same bound whatever escaping adds.
  if (value.size() > kMaxTokenValue) value.resize(kMaxTokenValue);
  value = plugin::EscapeTagOpen(value);
  if (value.size() > kMaxTokenValue) value.resize(kMaxTokenValue);
  return value;
}

std::int32_t GameTokenCallback(SERVERDATA* sd, std::int32_t code, char* /*args*/, void* context, char* out) {
  // Without a buffer nothing is written; the return value is 1 on every path.
  if (!out) return 1;
  out[0] = '\0';
  // A missing board leaves an empty string in out.
  if (!context) return 1;
  // A null sd counts as not aborted.
  const bool aborted = sd != nullptr && SdAbort(sd) != 0;
  const std::string value = TokenValue(*static_cast<GameBoard*>(context), code, aborted);
  // The terminator is copied too, so out must hold kMaxTokenValue + 1 bytes.
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

}  // namespace lark::flipgame
