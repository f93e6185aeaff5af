// Reading a game request from its link or its form, and playing it.
#include "flipgame/request.h"

#include "flipgame/encoding.h"
#include "flipgame/names.h"
#include "platform/ascii.h"

namespace lark::flipgame {
namespace {

// The skill of a game started from an empty move text.
inline constexpr int kNewGameSkill = 3;
// Digit 8 in either place means a pass; 0 to 7 name a row or column.
inline constexpr int kPassDigit = 8;

// The next segment up to `separator` (or the end); the rest after it.
std::string_view TakeSegment(std::string_view& rest, char separator) {
  // Without the separator the whole rest is the segment and the rest becomes empty, so missing
  // segments come out empty.
  const std::size_t at = rest.find(separator);
  const std::string_view segment = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return segment;
}

// Each name is checked on its own; one that fails takes only its own default.
GameNames PlainNames(std::string_view visitor, std::string_view computer, std::string_view templateName) {
  return {ImageOrDefault(visitor, kDefaultVisitorImage), ImageOrDefault(computer, kDefaultComputerImage),
          TemplateOrDefault(templateName)};
}

// A value over 62 characters becomes empty, so its name falls back like an absent one.
std::string_view FormValue(const std::string& value) {
  return value.size() > kMaxFormValue ? std::string_view{} : std::string_view(value);
}

// A move text's digit: the character less "0" (-1 when there is none).
int Digit(std::string_view text, std::size_t at) {
  // Any other character gives a number outside 0 to 8, for example 'A' gives 17.
  return at < text.size() ? static_cast<unsigned char>(text[at]) - '0' : -1;
}

bool InMoveRange(int digit) { return digit >= 0 && digit <= kPassDigit; }

}  // namespace

GameRequest ParseGamePath(std::string_view path) {
  std::string_view rest = path;
  // Everything up to the first "." is dropped; with no "." the rest is empty and every field is
  // empty.
  TakeSegment(rest, '.');
  GameRequest request;
  request.moveText = std::string(TakeSegment(rest, '/').substr(0, kMaxMoveText));
  const std::string_view visitor = TakeSegment(rest, '/');
  const std::string_view computer = TakeSegment(rest, '/');
  const std::string_view templateName = TakeSegment(rest, '/');
  request.names = PlainNames(visitor, computer, templateName);
  return request;
}

GameRequest ReadGameForm(const NewGameForm& form) {
  const std::string_view white = FormValue(form.white);
  std::string_view black = FormValue(form.black);
  // Equal images without case would show one piece for both sides, so the computer's image comes
  // from DEFAULT.
  if (platform::EqualNoCase(black, white)) black = FormValue(form.fallback);
  GameRequest request;
  request.names = PlainNames(white, black, FormValue(form.templateName));
  // Only one character is kept, so PlayGame sees no second digit and starts a new game at that
  // skill.
  request.moveText = form.skill.substr(0, 1);
  request.reversed = !form.reverse.empty() && (form.reverse[0] == 'Y' || form.reverse[0] == 'y');
  return request;
}

GameBoard PlayGame(const GameRequest& request, const std::int32_t* abort, const PickIndex& pick) {
  const std::string_view text = request.moveText;
  Board board;
  Move computerMove;
  const int r = Digit(text, 0);
  const int c = Digit(text, 1);
  if (text.empty()) {
    NewGame(board, kNewGameSkill, false);
  } else if (!InMoveRange(r) || !InMoveRange(c)) {
    // The first digit serves as the skill and is clamped. Example: SKILL "4" gives r 4, c -1, a
    // new game at skill 4; "9" takes the highest skill.
    NewGame(board, r, request.reversed);
  } else {
    // The board follows the two move digits.
    board = DecodeBoard(text.substr(2));
    bool accepted;
    // A real move needs both digits under 8; otherwise the pass is accepted only on a starting
    // board of 4 pieces or when the visitor has no legal move.
    if (r < kPassDigit && c < kPassDigit)
      accepted = MakeMove(board, kVisitor, r, c) != 0;
    else
      accepted = CountAll(board) == 4 || !HasLegalMove(board, kVisitor);
    // A rejected move leaves the decoded board as it was and the computer does not reply, so
    // computerMove stays (-1, -1).
    if (accepted) {
      computerMove = ChooseMove(board, kComputer, abort, pick);
      // Row -1 means the search recorded no move.
      if (computerMove.row >= 0) MakeMove(board, kComputer, computerMove.row, computerMove.col);
    }
  }
  GameBoard game;
  FillGameBoard(game, board, computerMove, request.names);
  return game;
}

}  // namespace lark::flipgame
