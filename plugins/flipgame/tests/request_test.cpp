// The game request in-process: links and forms with hostile names, the
// move and pass rules, the token values and cursors, and the page step
// with a stand-in for the page-script engine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_text.h"
#include "flipgame/encoding.h"
#include "flipgame/game_page.h"
#include "flipgame/names.h"
#include "flipgame/request.h"
#include "flipgame/tokens.h"

using namespace lark::flipgame;
using lark::flipgame::test::Position;
using lark::flipgame::test::Show;

namespace {

// Encoded board that a new link game at skill 3 produces, so it is the board every test below
// starts from; kStartState adds the three default names as the link's later segments.
constexpr const char* kStartBoard = "AAAAAAAAAHASBAAAAAAAAAC";
const std::string kStartState = std::string(kStartBoard) + "/rvw.gif/rvb.gif/board";

// Ignores the count and always picks index 0, so the computer takes the first of its tied best
// moves and every reply below is repeatable.
int FirstTie(int) { return 0; }

// Plays a link path with no abort flag and the first-tie picker.
GameBoard Play(std::string_view path) { return PlayGame(ParseGamePath(path), nullptr, FirstTie); }

// ------------------------------------------------------------------ links

struct PathCase {
  // Used only as the test's name, so it must hold just letters, digits and underscores.
  const char* name;
  std::string path;
  // Expected move text: the part after the marker's dot up to the first slash.
  std::string moveText;
  // Expected names after the checks; a rejected or empty segment gives the default instead.
  GameNames names;
};

// Lets gtest print a failing case by its name rather than by its raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A 64-character image name is kept from a link, and a 65-character one falls back to the default.
const std::string k64(64, 'i');
const std::string k65(65, 'i');

// Rejected segments are the ones holding a quote, a tag, a leading dot, a path or an extension, or
// ones over length. Each rejected segment falls back to its own default and does not shift the
// later segments. A template may be 50 characters but not 60, and the move text is cut to 62
// characters rather than refused.
const PathCase kPathCases[] = {
    {"alone", "$FLIPGAME.", "", {"rvw.gif", "rvb.gif", "board"}},
    {"nothing_at_all", "", "", {"rvw.gif", "rvb.gif", "board"}},
    {"leading_slash", "/$FLIPGAME.88" + kStartState, "88" + std::string(kStartBoard), {"rvw.gif", "rvb.gif", "board"}},
    {"all_segments", "$FLIPGAME.34AB/a.gif/B-2_x.png/probe", "34AB", {"a.gif", "B-2_x.png", "probe"}},
    {"segments_after_the_template_are_ignored", "$FLIPGAME.34/a.gif/b.gif/probe/more", "34", {"a.gif", "b.gif", "probe"}},
    {"dots_after_the_first_stay_in_the_move_text", "$FLIPGAME.3.4/a.gif", "3.4", {"a.gif", "rvb.gif", "board"}},
    {"empty_names_take_defaults", "$FLIPGAME.34///", "34", {"rvw.gif", "rvb.gif", "board"}},
    {"quote_in_an_image", "$FLIPGAME.34/x\"onerror=alert(1)/b.gif", "34", {"rvw.gif", "b.gif", "board"}},
    {"tag_in_an_image", "$FLIPGAME.34/<$KIT.cid>/<$KIT.cid>", "34", {"rvw.gif", "rvb.gif", "board"}},
    {"image_beginning_with_a_dot", "$FLIPGAME.34/.htaccess/..", "34", {"rvw.gif", "rvb.gif", "board"}},
    {"image_of_64_characters", "$FLIPGAME.34/" + k64 + "/" + k65, "34", {k64, "rvb.gif", "board"}},
    {"template_with_a_path", "$FLIPGAME.34/a.gif/b.gif/..\\..\\x", "34", {"a.gif", "b.gif", "board"}},
    {"template_with_an_extension", "$FLIPGAME.34/a.gif/b.gif/x.htm", "34", {"a.gif", "b.gif", "board"}},
    {"template_of_50_characters", "$FLIPGAME.34/a.gif/b.gif/" + std::string(50, 't'), "34", {"a.gif", "b.gif", std::string(50, 't')}},
    {"template_of_60_characters", "$FLIPGAME.34/a.gif/b.gif/" + std::string(60, 't'), "34", {"a.gif", "b.gif", "board"}},
    {"move_text_keeps_62_characters", "$FLIPGAME." + std::string(70, 'A') + "/a.gif", std::string(62, 'A'), {"a.gif", "rvb.gif", "board"}},
};

class FlipPaths : public testing::TestWithParam<PathCase> {};

TEST_P(FlipPaths, Segments) {
  const PathCase& p = GetParam();
  const GameRequest request = ParseGamePath(p.path);
  EXPECT_EQ(request.moveText, p.moveText);
  EXPECT_EQ(request.names.visitorImage, p.names.visitorImage);
  EXPECT_EQ(request.names.computerImage, p.names.computerImage);
  EXPECT_EQ(request.names.templateName, p.names.templateName);
  // A link never asks for a reversed board; only the form's sixth field can.
  EXPECT_FALSE(request.reversed);
}

// Names each instance after its case's name so a failure points at the row of the table.
INSTANTIATE_TEST_SUITE_P(Table, FlipPaths, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------- forms

TEST(FlipForm, DefaultReplacesABlackEqualToWhiteWithoutCase) {
  // Form fields in order: visitor image, computer image, default computer image, template, skill,
  // reverse. Here the computer image equals the visitor's apart from case, so the third field
  // replaces it.
  GameRequest request = ReadGameForm({"a.gif", "A.GIF", "b.gif", "", "2", ""});
  EXPECT_EQ(request.names.visitorImage, "a.gif");
  EXPECT_EQ(request.names.computerImage, "b.gif");
  EXPECT_EQ(request.names.templateName, "board");

  // The images differ, so the computer image is kept and the template is taken as given.
  request = ReadGameForm({"a.gif", "c.gif", "b.gif", "probe", "2", ""});
  EXPECT_EQ(request.names.computerImage, "c.gif");
  EXPECT_EQ(request.names.templateName, "probe");
  // Equal and both empty: DEFAULT, and its default when empty too.
  EXPECT_EQ(ReadGameForm({"", "", "b.gif", "", "", ""}).names.computerImage, "b.gif");
  // When the third field is empty too, the computer image falls back to rvb.gif.
  EXPECT_EQ(ReadGameForm({"", "", "", "", "", ""}).names.computerImage, "rvb.gif");
}

TEST(FlipForm, SkillIsTheFirstCharacterAndReverseTheFirstLetter) {
  // Only the first character of the skill field becomes the move text, so "35" reads as skill 3
  // and never as the move at row 3, column 5.
  EXPECT_EQ(ReadGameForm({"", "", "", "", "35", ""}).moveText, "3");
  EXPECT_EQ(ReadGameForm({"", "", "", "", "", ""}).moveText, "");
  EXPECT_TRUE(ReadGameForm({"", "", "", "", "1", "Yes"}).reversed);
  EXPECT_TRUE(ReadGameForm({"", "", "", "", "1", "y"}).reversed);
  EXPECT_FALSE(ReadGameForm({"", "", "", "", "1", "no"}).reversed);
  // Only a first character of Y or y counts, so a leading space turns the reverse off.
  EXPECT_FALSE(ReadGameForm({"", "", "", "", "1", " Y"}).reversed);

  // SKILL=35 starts a live game at skill 3, not a move on an empty board.
  const GameBoard game = PlayGame(ReadGameForm({"", "", "", "", "35", "Y"}), nullptr, FirstTie);
  // Skill 3 taken from "35", with the four starting pieces and the reversed colours putting the
  // computer at (3,3).
  EXPECT_EQ(game.board.skill, 3);
  EXPECT_EQ(game.totalCount, 4);
  EXPECT_EQ(game.board.At(3, 3), kComputer) << "reversed";
  EXPECT_TRUE(game.visitorCanMove);
}

TEST(FlipForm, HostileOrOverlongValuesTakeDefaults) {
  const std::string long63(63, 'w');
  const GameRequest request = ReadGameForm({"<$KIT.cid>", "x\"y", "", "../x", "1", ""});
  EXPECT_EQ(request.names.visitorImage, "rvw.gif");
  EXPECT_EQ(request.names.computerImage, "rvb.gif");
  EXPECT_EQ(request.names.templateName, "board");
  // A value over 62 characters is never cut into another name.
  EXPECT_EQ(ReadGameForm({long63, "b.gif", "", "", "1", ""}).names.visitorImage, "rvw.gif");
  EXPECT_EQ(ReadGameForm({std::string(62, 'w'), "b.gif", "", "", "1", ""}).names.visitorImage, std::string(62, 'w'));
}

// -------------------------------------------------------------- the rules

TEST(FlipPlay, NewGames) {
  // Each path holds a move text too short or too odd to be a move, so each starts a new game. The
  // skill comes from the first character: none gives 3, "4" gives 4, "N" and "9" give 5, while
  // "0", "1" and a control byte give 1. A board after "9" is still ignored.
  struct Case {
    std::string path;
    int skill;
  } cases[] = {
      {"$FLIPGAME.", 3}, {"$FLIPGAME.N", 5}, {"$FLIPGAME.0x", 1}, {"$FLIPGAME.4", 4},
      {"$FLIPGAME.9" + std::string(kStartBoard), 5}, {"$FLIPGAME.19", 1}, {"$FLIPGAME.\x01", 1},
  };
  for (const Case& c : cases) {
    const GameBoard game = Play(c.path);
    EXPECT_EQ(game.board.skill, c.skill) << c.path;
    EXPECT_EQ(game.totalCount, 4) << c.path;
    EXPECT_TRUE(game.newGame);
    EXPECT_EQ(game.computerMove, Move{}) << c.path;
    EXPECT_EQ(game.board.At(3, 3), kVisitor) << "a link never reverses";
  }
  // The state of a fresh game is exactly the constant the later links are built from.
  EXPECT_EQ(Play("$FLIPGAME.").state, kStartState);
}

TEST(FlipPlay, APassOnANewBoardLetsTheComputerOpen) {
  // "88" is a pass, and on the start board it is accepted. Starting from 2 pieces each, the
  // computer places one piece and flips one, giving 4 computer pieces, 1 visitor piece and 5 in
  // all.
  const GameBoard game = Play("$FLIPGAME.88" + kStartState);
  EXPECT_EQ(game.totalCount, 5);
  EXPECT_EQ(game.computerCount, 4);
  EXPECT_EQ(game.computerMove, (Move{2, 3})) << "the first of the four tied moves";
  EXPECT_EQ(game.board.skill, 3);
  // "8c" and "r8" are passes too.
  EXPECT_EQ(Play("$FLIPGAME.80" + kStartState).totalCount, 5);
  EXPECT_EQ(Play("$FLIPGAME.38" + kStartState).totalCount, 5);
}

TEST(FlipPlay, AVisitorMoveAndTheReply) {
  // The visitor plays row 2, column 4. That adds a piece and the computer's reply adds another, so
  // 4 becomes 6.
  const GameBoard game = Play("$FLIPGAME.24" + kStartState);
  EXPECT_EQ(game.board.At(2, 4), kVisitor);
  EXPECT_EQ(game.totalCount, 6);
  EXPECT_GE(game.computerMove.row, 0);
  EXPECT_EQ(game.board.At(game.computerMove.row, game.computerMove.col), kComputer);
  // The names follow the encoded board unchanged, and the board part decodes back to the board
  // that was played.
  EXPECT_EQ(game.state.substr(kEncodedLength), "/rvw.gif/rvb.gif/board");
  EXPECT_EQ(DecodeBoard(game.state), game.board);
}

TEST(FlipPlay, RefusedMovesAndPassesShowTheSameBoard) {
  const Board start = DecodeBoard(kStartBoard);
  // "33" is an occupied cell, while "00" and "77" flank nothing; each is refused, with the board
  // unchanged and no reply.
  for (const char* move : {"33", "00", "77"}) {
    const GameBoard game = Play("$FLIPGAME." + std::string(move) + kStartState);
    EXPECT_EQ(game.board, start) << move;
    EXPECT_EQ(game.computerMove, Move{}) << move;
  }
  // After the opening the visitor has moves, so a pass is refused.
  const GameBoard opened = Play("$FLIPGAME.88" + kStartState);
  const GameBoard refused = Play("$FLIPGAME.88" + opened.state);
  EXPECT_EQ(refused.board, opened.board);
  EXPECT_EQ(refused.computerMove, Move{});
}

TEST(FlipPlay, APassWithoutAVisitorMoveIsAccepted) {
  // Neither side can move: the pass is accepted, and the computer passes.
  Board board = Position({"W.......", "........", "........", "........", "........", "........", "........", ".......B"}, 1);
  ASSERT_EQ(HasLegalMove(board, kVisitor), 0);
  const GameBoard stuck = Play("$FLIPGAME.88" + EncodeBoard(board));
  EXPECT_EQ(stuck.computerMove, Move{});
  EXPECT_TRUE(stuck.gameOver);
  // The corner piece cannot be flanked; the computer takes the row.
  board = Position({"BWW.....", "........", "........", "........", "........", "........", "........", "........"}, 1);
  ASSERT_EQ(HasLegalMove(board, kVisitor), 0);
  const GameBoard taken = Play("$FLIPGAME.88" + EncodeBoard(board));
  EXPECT_EQ(taken.computerMove, (Move{0, 3}));
  EXPECT_EQ(taken.computerCount, 4);
  EXPECT_EQ(taken.visitorCount, 0);
  EXPECT_TRUE(taken.gameOver);
}

TEST(FlipPlay, AHostileBoardIsDecodedOnlyUpToTheBadByte) {
  // Eleven groups: (3,3) the visitor's, (3,4) and (4,3) the computer's.
  // Three pieces and a visitor's move: the pass is refused.
  const GameBoard game = Play("$FLIPGAME.88AAAAAAAAAHAS\"><script>/a.gif");
  EXPECT_EQ(game.totalCount, 3);
  EXPECT_EQ(game.board.At(3, 3), kVisitor);
  EXPECT_EQ(game.board.At(4, 3), kComputer);
  EXPECT_EQ(game.names.visitorImage, "a.gif");
  EXPECT_EQ(game.board.skill, 1);
  // The state is encoded again from the board that was decoded, so none of the path's markup bytes
  // reach the page.
  EXPECT_EQ(game.state.find_first_of("\"<>"), std::string::npos) << game.state;
}

TEST(FlipPlay, TheAbortFlagStopsTheReply) {
  // A nonzero abort flag lets the visitor's move stand but skips the search: 4 pieces plus the
  // visitor's one gives 5, and no computer move.
  const std::int32_t abort = 1;
  const GameBoard game = PlayGame(ParseGamePath("$FLIPGAME.24" + kStartState), &abort, FirstTie);
  EXPECT_EQ(game.board.At(2, 4), kVisitor);
  EXPECT_EQ(game.computerMove, Move{});
  EXPECT_EQ(game.totalCount, 5);
}

// ------------------------------------------------------------------ tokens

std::string Token(GameBoard& game, std::int32_t code, SERVERDATA* sd = nullptr) {
  // The buffer is prefilled with 'x', so a value without its terminating null would show up as
  // trailing x's. The callback answers 1 even for the unknown codes tested below.
  std::vector<char> out(5120, 'x');
  EXPECT_EQ(GameTokenCallback(sd, code, nullptr, &game, out.data()), 1);
  return out.data();
}

TEST(FlipTokens, TheTableHasTheCodesInOrder) {
  const char* names[] = {"$board", "$winning", "$losing", "$black", "$white", "$canpass", "$pass", "$newgame",
                         "$gameover", "$crow", "$ccol", "$hasmoves", "$nextrow", "$nextcol", "$row", "$col",
                         "$ismove", "$isblank", "$piece", "$whiteimg", "$blackimg", "$iswhite", "$isblack", "$skill"};
  // Codes run from 1 to kTokenCount in table order, matching the enum the callback switches on.
  for (int i = 0; i < kTokenCount; ++i) {
    EXPECT_EQ(GameTokens()[i].Code, i + 1);
    EXPECT_STREQ(GameTokens()[i].Name, names[i]);
  }
}

TEST(FlipTokens, ValuesOfANewGame) {
  GameBoard game = Play("$FLIPGAME.");
  EXPECT_EQ(Token(game, kTokBoard), kStartState);
  // The pass link is the marker, the pass "88" and the current state, ready for the template to
  // close.
  EXPECT_EQ(Token(game, kTokPass), "<A href=\"$FLIPGAME.88" + kStartState + "\">");
  EXPECT_EQ(Token(game, kTokBlack), "2");
  EXPECT_EQ(Token(game, kTokWhite), "2");
  // At 2 pieces each neither side is ahead, so both of these are empty.
  EXPECT_EQ(Token(game, kTokWinning), "");
  EXPECT_EQ(Token(game, kTokLosing), "");
  EXPECT_EQ(Token(game, kTokCanPass), "1");
  EXPECT_EQ(Token(game, kTokNewGame), "1");
  EXPECT_EQ(Token(game, kTokGameOver), "");
  EXPECT_EQ(Token(game, kTokCRow), "");
  EXPECT_EQ(Token(game, kTokCCol), "");
  EXPECT_EQ(Token(game, kTokHasMoves), "1");
  EXPECT_EQ(Token(game, kTokWhiteImg), "rvw.gif");
  EXPECT_EQ(Token(game, kTokBlackImg), "rvb.gif");
  EXPECT_EQ(Token(game, kTokSkill), "3");
  // Codes just outside the table give an empty value and still succeed.
  EXPECT_EQ(Token(game, 0), "");
  EXPECT_EQ(Token(game, 25), "");
}

TEST(FlipTokens, TheComputersMoveIsOneBased) {
  GameBoard game = Play("$FLIPGAME.88" + kStartState);  // the computer opens at (2,3)
  // The reply at (2,3) reads as row 3, column 4. At 1 piece against 4 the visitor is losing, and
  // with a move available may not pass.
  EXPECT_EQ(Token(game, kTokCRow), "3");
  EXPECT_EQ(Token(game, kTokCCol), "4");
  EXPECT_EQ(Token(game, kTokLosing), "1");
  EXPECT_EQ(Token(game, kTokCanPass), "");
}

TEST(FlipTokens, EveryValueHasTheTagOpenEscaped) {
  GameBoard game = Play("$FLIPGAME.");
  game.names.visitorImage = "<$KIT.cid>";
  game.names.computerImage = "a<$b<$c";
  game.state = "<$x>";
  // Each "<$" becomes "&lt;$", so a value can never open an engine tag; a lone "<" or ">" stays.
  EXPECT_EQ(Token(game, kTokWhiteImg), "&lt;$KIT.cid>");
  EXPECT_EQ(Token(game, kTokBlackImg), "a&lt;$b&lt;$c");
  EXPECT_EQ(Token(game, kTokBoard), "&lt;$x>");
  EXPECT_EQ(Token(game, kTokPass), "<A href=\"$FLIPGAME.88&lt;$x>\">");
  game.rowCursor = 3;
  game.colCursor = 3;
  // At (3,3), a visitor cell, the piece token gives the visitor's image, escaped the same way.
  EXPECT_EQ(Token(game, kTokPiece), "&lt;$KIT.cid>");
  // A value is never longer than 4095 characters.
  game.state = std::string(5000, 'A');
  // Cut to kMaxTokenValue, which is 4095.
  EXPECT_EQ(Token(game, kTokBoard).size(), kMaxTokenValue);
  game.state = std::string(4093, 'A') + "<$";
  // 4093 characters plus the escaped "&lt;$" make 4098, so the cut at 4095 leaves "&l" at the end.
  EXPECT_EQ(Token(game, kTokBoard), std::string(4093, 'A') + "&l") << "escaped whole, then cut";
}

TEST(FlipTokens, CursorsOffTheBoardGiveNothing) {
  GameBoard game = Play("$FLIPGAME.");
  const std::int32_t cellTokens[] = {kTokIsMove, kTokIsBlank, kTokPiece, kTokIsWhite, kTokIsBlack};
  // A fresh game starts with both cursors at -1, before the first row.
  ASSERT_EQ(game.rowCursor, -1);
  ASSERT_EQ(game.colCursor, -1);
  EXPECT_EQ(Token(game, kTokRow), "");
  EXPECT_EQ(Token(game, kTokCol), "");
  for (std::int32_t code : cellTokens) EXPECT_EQ(Token(game, code), "") << code;

  // A row cursor alone gives its row number, but the cell tokens need both cursors on the board.
  game.rowCursor = 2;  // a row label before the inner loop
  EXPECT_EQ(Token(game, kTokRow), "2");
  EXPECT_EQ(Token(game, kTokCol), "");
  for (std::int32_t code : cellTokens) EXPECT_EQ(Token(game, code), "") << code;

  game.rowCursor = -1;
  game.colCursor = 4;
  EXPECT_EQ(Token(game, kTokRow), "");
  EXPECT_EQ(Token(game, kTokCol), "4");
  for (std::int32_t code : cellTokens) EXPECT_EQ(Token(game, code), "") << code;

  // A cursor of 8 is past the last row, so it also gives nothing.
  game.rowCursor = 8;
  game.colCursor = 8;
  EXPECT_EQ(Token(game, kTokRow), "");
  for (std::int32_t code : cellTokens) EXPECT_EQ(Token(game, code), "") << code;
}

TEST(FlipTokens, TheBoardLoopsVisitEveryCell) {
  GameBoard game = Play("$FLIPGAME.");
  std::string drawn;
  int rows = 0;
  // Each next token moves its cursor on and gives "1" while the cursor is still on the board. The
  // move check comes first, so a visitor's legal cell is drawn as m rather than as a blank; the
  // four m's are the visitor's openings on the start board.
  while (Token(game, kTokNextRow) == "1") {
    ++rows;
    drawn += Token(game, kTokRow) + ":";
    while (Token(game, kTokNextCol) == "1") {
      if (Token(game, kTokIsMove) == "1") drawn += "m";
      else if (Token(game, kTokIsBlank) == "1") drawn += ".";
      else if (Token(game, kTokIsWhite) == "1") drawn += Token(game, kTokPiece) == "rvw.gif" ? "W" : "?";
      else if (Token(game, kTokIsBlack) == "1") drawn += Token(game, kTokPiece) == "rvb.gif" ? "B" : "?";
    }
    drawn += "\n";
  }
  EXPECT_EQ(rows, 8);
  EXPECT_EQ(drawn,
            "0:........\n1:........\n2:....m...\n3:...WBm..\n4:..mBW...\n5:...m....\n6:........\n7:........\n");
  // After the loops the cursors stand off the board.
  EXPECT_EQ(Token(game, kTokRow), "");
  EXPECT_EQ(Token(game, kTokPiece), "");
  // The loops do not start over: once past the last row, the next-row token stays empty.
  EXPECT_EQ(Token(game, kTokNextRow), "");
}

TEST(FlipTokens, AnAbortedConnectionEndsTheLoops) {
  GameBoard game = Play("$FLIPGAME.");
  SERVERDATA sd{};
  // With an abort set on the connection, both next tokens give empty, so a template's loops end
  // early.
  EXPECT_EQ(Token(game, kTokNextRow, &sd), "1");
  EXPECT_EQ(Token(game, kTokNextCol, &sd), "1");
  SdSetAbort(&sd, 1);
  EXPECT_EQ(Token(game, kTokNextCol, &sd), "");
  EXPECT_EQ(Token(game, kTokNextRow, &sd), "");
}

// -------------------------------------------------------------------- page

struct PageCall {
  // Holds what the last engine call saw; calls keeps counting across runs that share one record.
  std::string path;
  std::string out;
  GameBoard game;
  int calls = 0;
};

// The engine callback captures the record by reference, so the record must outlive the returned
// services. Each call checks that the template carries the game's token table and callback, copies
// the game it was given, and answers with `result`.
GameServices Capture(PageCall& call, std::int32_t result) {
  return {FirstTie, [&call, result](SERVERDATA*, const TemplateType* tpl, void* context, const char* out) {
            ++call.calls;
            call.path = tpl->Path;
            call.out = out;
            call.game = *static_cast<GameBoard*>(context);
            EXPECT_EQ(tpl->TokenCount, kTokenCount);
            EXPECT_EQ(tpl->Callback, &GameTokenCallback);
            return result;
          }};
}

TEST(FlipPage, TheTemplateOfTheStateAndTheEnginesAnswer) {
  SERVERDATA sd{};
  PageCall call;
  EXPECT_EQ(RunGame(&sd, ParseGamePath("$FLIPGAME.88" + std::string(kStartBoard) + "/a.gif/b.gif/probe"), "/tmp/out.htm",
                    Capture(call, 1)),
            1);
  // The template path is "flipgame/" plus the template name plus ".htm". The game was played
  // before the engine ran, as the 5 pieces after the pass show.
  EXPECT_EQ(call.path, "flipgame/probe.htm");
  EXPECT_EQ(call.out, "/tmp/out.htm");
  EXPECT_EQ(call.game.totalCount, 5);
  EXPECT_EQ(call.game.names.visitorImage, "a.gif");

  // The engine wrote no page (a missing template): not found.
  EXPECT_EQ(RunGame(&sd, ParseGamePath("$FLIPGAME./a.gif/b.gif/nosuch"), "/tmp/out.htm", Capture(call, 0)), 0);
  EXPECT_EQ(call.path, "flipgame/nosuch.htm");
  EXPECT_EQ(call.calls, 2);

  // The longest plain template name still fits the record whole.
  const std::string fifty(50, 't');
  // "flipgame/" (9 characters) plus 50 plus ".htm" (4) gives a 63-character path.
  EXPECT_EQ(RunGame(&sd, ParseGamePath("$FLIPGAME./a/b/" + fifty), "/tmp/out.htm", Capture(call, 1)), 1);
  EXPECT_EQ(call.path, "flipgame/" + fifty + ".htm");
}

}  // namespace
