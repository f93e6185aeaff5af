// The board-game engine: the board in links, the moves, the evaluation and
// the computer's choice, on positions written as eight lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board_text.h"
#include "flipgame/board.h"
#include "flipgame/encoding.h"
#include "flipgame/evaluate.h"
#include "flipgame/search.h"
#include "pluginlib/random16.h"

using namespace lark::flipgame;
using lark::flipgame::test::Position;
using lark::flipgame::test::Rows;
using lark::flipgame::test::Show;

namespace {

// Tests the game engine on boards built by Position or NewGame. The encoding tests check exact
// texts and round trips, and check that decoding any bytes re-encodes only to in-range letters.
// The move table checks each direction and each refused case through both IsLegalMove and
// MakeMove. The weight table measures one cell's value as the difference of two evaluations. The
// search tests drive ChooseMove with a replaceable draw function and inspect the SearchState that
// Search fills.
Board Start(int skill, bool reversed) {
  Board board;
  NewGame(board, skill, reversed);
  return board;
}

// A clean text is exactly kEncodedLength long, and its last letter is the skill, 'A' to 'E' for 1
// to 5. The letters before it are cell groups from 'A' to '['. That span is 27 values, the 3^3
// states of three cells of 0, 1 or 2.
bool EncodedIsClean(const std::string& text) {
  if (text.size() != kEncodedLength) return false;
  for (std::size_t i = 0; i < kGroups; ++i)
    if (text[i] < 'A' || text[i] > '[') return false;
  return text.back() >= 'A' && text.back() <= 'E';
}

// ---------------------------------------------------------------- encoding

TEST(FlipEncoding, StartBoardEncodesAndDecodes) {
  const Board start = Start(3, false);
  // Each group letter is 'A' plus c0 + 3*c1 + 9*c2. 'H' at index 9 is 7 = 1 + 3*2, so cell 27,
  // (3,3), is the visitor's and cell 28, (3,4), the computer's. 'S' is 18 = 9*2, the computer on
  // cell 35, (4,3). 'B' is 1, the visitor on cell 36, (4,4). Skill 3 gives the final 'C'.
  EXPECT_EQ(EncodeBoard(start), "AAAAAAAAAHASBAAAAAAAAAC");
  EXPECT_EQ(DecodeBoard("AAAAAAAAAHASBAAAAAAAAAC"), start) << Show(DecodeBoard("AAAAAAAAAHASBAAAAAAAAAC"));

  const Board reversed = Start(3, true);
  EXPECT_EQ(reversed.At(3, 3), kComputer);
  EXPECT_EQ(reversed.At(4, 4), kComputer);
  EXPECT_EQ(reversed.At(3, 4), kVisitor);
  EXPECT_EQ(reversed.At(4, 3), kVisitor);
  EXPECT_EQ(CountAll(reversed), 4);
  EXPECT_EQ(DecodeBoard(EncodeBoard(reversed)), reversed);
}

TEST(FlipEncoding, NewGameLimitsTheSkill) {
  // The skill is clamped to 1 to 5 rather than refused.
  EXPECT_EQ(Start(0, false).skill, 1);
  EXPECT_EQ(Start(-7, false).skill, 1);
  EXPECT_EQ(Start(30, false).skill, 5);
  EXPECT_EQ(Start(4, false).skill, 4);
}

TEST(FlipEncoding, FullBoardRoundTrips) {
  const Board full = Position({"WBWBWBWB",  //
                               "BBWWBBWW",  //
                               "WWWWWWWW",  //
                               "BBBBBBBB",  //
                               "WBBWBBWB",  //
                               "BWWBWWBW",  //
                               "WWBBWWBB",  //
                               "BWBWBWBW"},
                              5);
  // With 64 cells in groups of three, 21 letters cover cells 0 to 62 and one more letter holds
  // cell 63 by itself.
  const std::string text = EncodeBoard(full);
  EXPECT_TRUE(EncodedIsClean(text)) << text;
  // Skill 5 gives 'E', the top skill letter.
  EXPECT_EQ(text.back(), 'E');
  EXPECT_EQ(DecodeBoard(text), full) << Show(DecodeBoard(text));
  // The last cell alone makes the 22nd letter.
  EXPECT_EQ(text[21], 'A' + full.cells[63]);
}

TEST(FlipEncoding, DecodingStopsAtTheFirstInvalidLetter) {
  // '"' is below 'A', so decoding stops after four empty groups and nothing is placed.
  const Board empty = DecodeBoard("AAAA\"><");
  EXPECT_EQ(empty, Board{}) << Show(empty);
  // 'B' is 1, which puts the visitor on the first cell of each group: cells 0, 3, 6 and 9, that is
  // (0,0), (0,3), (0,6) and (1,1). The '[' groups after the bad letter would fill the board but
  // are never read.
  const Board four = DecodeBoard("BBBB\"><[[[[[E");
  EXPECT_EQ(four, Position({"W..W..W.", ".W......", "........", "........", "........", "........", "........", "........"}))
      << Show(four);
  // Groups before the bad letter stand; nothing after it is read.
  Board expected;
  expected.At(0, 4) = kVisitor;  // the second group, 'D' = 0 + 3 * 1
  EXPECT_EQ(DecodeBoard("AD\"<[[[[[[[[[[[[[[[[[[[E"), expected);
  // ".", the end and the 23rd character end the text; the skill letter is
  // limited to 1 to 5.
  EXPECT_EQ(DecodeBoard("AAAAAAAAAHASBAAAAAAAAAC.rest"), Start(3, false));
  // The '.' cuts the text after 12 groups, so the group holding (4,4) and the skill letter are
  // lost and the skill falls back to 1.
  EXPECT_EQ(DecodeBoard("AAAAAAAAAHAS.BAAAAAAAAAC").skill, 1);
  EXPECT_EQ(CountAll(DecodeBoard("AAAAAAAAAHAS.BAAAAAAAAAC")), 3);  // (4,4) is in the 13th group
  // 'Z' is past 'E' and becomes skill 5; '"' is below 'A' and becomes 1.
  EXPECT_EQ(DecodeBoard("AAAAAAAAAAAAAAAAAAAAAAZ").skill, 5);
  EXPECT_EQ(DecodeBoard("AAAAAAAAAAAAAAAAAAAAAA\"").skill, 1);
  // Letters after the 23rd are ignored, so the 'D' at index 22 is the skill.
  EXPECT_EQ(DecodeBoard("AAAAAAAAAAAAAAAAAAAAAAD[[[").skill, 4);
  EXPECT_EQ(DecodeBoard("").skill, 1);
}

TEST(FlipEncoding, NoDecodedBoardEncodesOtherBytes) {
  // Every byte at every position of an otherwise valid text, and texts of
  // mixed bytes, come back as valid letters only.
  const std::string base = "[ZYXWVUTSRQPONMLKJIHGFE";
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = base;
      text[at] = static_cast<char>(byte);
      // Every decode must re-encode cleanly, whatever byte, including NUL or bytes above 127,
      // replaces one letter.
      const std::string out = EncodeBoard(DecodeBoard(text));
      ASSERT_TRUE(EncodedIsClean(out)) << "byte " << byte << " at " << at << ": " << out;
    }
  }
  unsigned state = 12345;
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
      // A fixed-seed linear congruential step makes the same 2000 texts on every run. Each byte is
      // '9' plus 0 to 39, a range that covers valid letters and the bytes just outside both ends.
      state = state * 1103515245u + 12345u;
      text.push_back(static_cast<char>('9' + (state >> 16) % 40));
    }
    ASSERT_TRUE(EncodedIsClean(EncodeBoard(DecodeBoard(text)))) << text;
  }
}

// ------------------------------------------------------------------- moves

struct MoveCase {
  const char* name;
  Rows before;
  int row;
  int col;
  // The value both IsLegalMove and MakeMove must give: 1 when the move turns pieces, 0 when it is
  // refused.
  int result;
  Rows after;  // the same as before when the result is 0
};

// Makes gtest print a case by its name in failure messages.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

// The visitor plays (3,3) except in the off-board cases. A line turns only when it runs over
// computer pieces and ends on a visitor piece.
const MoveCase kMoveCases[] = {
    {"up", {"........", "...W....", "...B....", "........", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", "...W....", "...W....", "...W....", "........", "........", "........", "........"}},
    {"up_right", {"........", ".....W..", "....B...", "........", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", ".....W..", "....W...", "...W....", "........", "........", "........", "........"}},
    {"right", {"........", "........", "........", "....BBW.", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", "........", "........", "...WWWW.", "........", "........", "........", "........"}},
    {"down_right", {"........", "........", "........", "........", "....B...", ".....B..", "......W.", "........"},
     3, 3, 1,
     {"........", "........", "........", "...W....", "....W...", ".....W..", "......W.", "........"}},
    {"down", {"........", "........", "........", "........", "...B....", "...W....", "........", "........"},
     3, 3, 1,
     {"........", "........", "........", "...W....", "...W....", "...W....", "........", "........"}},
    {"down_left", {"........", "........", "........", "........", "..B.....", ".W......", "........", "........"},
     3, 3, 1,
     {"........", "........", "........", "...W....", "..W.....", ".W......", "........", "........"}},
    {"left", {"........", "........", "........", "WBB.....", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", "........", "........", "WWWW....", "........", "........", "........", "........"}},
    {"up_left", {"W.......", ".B......", "..B.....", "........", "........", "........", "........", "........"},
     3, 3, 1,
     {"W.......", ".W......", "..W.....", "...W....", "........", "........", "........", "........"}},
    {"two_lines", {"........", "...W....", "...B....", "....BW..", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", "...W....", "...W....", "...WWW..", "........", "........", "........", "........"}},
    // Up ends on an empty cell and left runs off the board: only the line
    // to the right turns.
    {"open_and_off_board_lines_stay", {"........", "...B....", "...B....", "BBB.BW..", "........", "........", "........", "........"},
     3, 3, 1,
     {"........", "...B....", "...B....", "BBBWWW..", "........", "........", "........", "........"}},
    {"only_an_open_line", {"........", "...B....", "...B....", "........", "........", "........", "........", "........"},
     3, 3, 0, {}},
    {"only_a_line_off_the_board", {"........", "........", "........", "BBB.....", "........", "........", "........", "........"},
     3, 3, 0, {}},
    {"own_piece_next", {"........", "........", "...W....", "........", "........", "........", "........", "........"},
     3, 3, 0, {}},
    {"occupied", {"........", "...W....", "...B....", "...B....", "........", "........", "........", "........"},
     3, 3, 0, {}},
    {"row_off_the_board", {"........", "........", "........", "........", "........", "........", "W.......", "B......."},
     8, 0, 0, {}},
    {"column_off_the_board", {"........", "........", "........", "BW......", "........", "........", "........", "........"},
     3, -1, 0, {}},
};

class FlipMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(FlipMoves, MakeMoveTurnsEnclosedLines) {
  const MoveCase& m = GetParam();
  const Board before = Position(m.before);
  Board board = before;
  // IsLegalMove takes row, player, column, while MakeMove takes player, row, column. It is checked
  // first, on the untouched copy.
  EXPECT_EQ(IsLegalMove(board, m.row, kVisitor, m.col), m.result);
  EXPECT_EQ(MakeMove(board, kVisitor, m.row, m.col), m.result);
  // after is empty for a refused move and is never parsed; Position would throw on its empty rows.
  const Board expected = m.result ? Position(m.after) : before;
  EXPECT_EQ(board, expected) << "got" << Show(board) << "expected" << Show(expected);
}

// Each instance is named after its case, so a failure names the direction or the refusal.
INSTANTIATE_TEST_SUITE_P(Table, FlipMoves, testing::ValuesIn(kMoveCases),
                         [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

TEST(FlipRules, IsLegalMoveTakesRowPlayerColumn) {
  // Only (2,4) is legal for the visitor here, and (4,2) is not: a swapped
  // row and column would say otherwise.
  const Board board = Position({"........", "........", "........", "....B...", "....W...", "........", "........", "........"});
  // The visitor at (2,4) encloses (3,4) against (4,4), while (4,2) encloses nothing.
  EXPECT_EQ(IsLegalMove(board, 2, kVisitor, 4), 1);
  EXPECT_EQ(IsLegalMove(board, 4, kVisitor, 2), 0);
  // The computer at (5,4) encloses (4,4) against its own piece at (3,4).
  EXPECT_EQ(IsLegalMove(board, 5, kComputer, 4), 1);
  // Player values other than kVisitor and kComputer, here 0 and 3, give no legal move.
  EXPECT_EQ(IsLegalMove(board, 2, 0, 4), 0);
  EXPECT_EQ(IsLegalMove(board, 2, 3, 4), 0);

  MoveMap map{};
  LegalMoveMap(board, kVisitor, map);
  // Only index 2 * 8 + 4 = 20 may be set in the map.
  for (int i = 0; i < kCells; ++i) EXPECT_EQ(map[i], i == 2 * 8 + 4 ? 1 : 0) << "cell " << i;
  EXPECT_EQ(HasLegalMove(board, kVisitor), 1);
  // With no computer piece on the board there is nothing to enclose, so the visitor has no move.
  EXPECT_EQ(HasLegalMove(Position({"WWWW....", "........", "........", "........", "........", "........", "........", "........"}), kVisitor), 0);

  EXPECT_EQ(Opponent(kVisitor), kComputer);
  EXPECT_EQ(Opponent(kComputer), kVisitor);
  // Opponent maps anything but the two players to 0.
  EXPECT_EQ(Opponent(0), 0);
  EXPECT_EQ(Opponent(3), 0);
  EXPECT_EQ(CountPieces(board, kVisitor), 1);
  EXPECT_EQ(CountPieces(board, kComputer), 1);
  EXPECT_EQ(CountAll(board), 2);
}

// -------------------------------------------------------------- evaluation

TEST(FlipEvaluate, FullBoardsAndMissingPieces) {
  Rows fullRows = {"WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "BBBBBBBB", "BBBBBBBB"};
  const Board full = Position(fullRows);
  // A full board is valued by the player's own piece count alone: 48 of 64, not 48 less 16.
  EXPECT_EQ(EvaluateBoard(full, kVisitor), 48);
  EXPECT_EQ(EvaluateBoard(full, kComputer), 16);

  const Board allBlack = Position({"BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB", "BBBBBBBB"});
  // A player without a single piece gets kNoPieceValue, even on a full board.
  EXPECT_EQ(EvaluateBoard(allBlack, kVisitor), kNoPieceValue);
  EXPECT_EQ(EvaluateBoard(allBlack, kComputer), 64);
  EXPECT_EQ(kNoPieceValue, -3996);

  const Board noWhite = Position({"B.......", "........", "........", "........", "........", "........", "........", "........"});
  EXPECT_EQ(EvaluateBoard(noWhite, kVisitor), -3996);
  // On a board that is not full, a lone corner is worth 999 and the opponent has nothing to
  // subtract.
  EXPECT_EQ(EvaluateBoard(noWhite, kComputer), 999);
  // An empty board leaves the computer without pieces too, so it also gets kNoPieceValue.
  EXPECT_EQ(EvaluateBoard(Board{}, kComputer), -3996);
}

TEST(FlipEvaluate, SumsOwnWeightsLessTheOpponents) {
  const Board board = Position({"W.......", ".B......", "..W.....", "........", "........", "........", "......B.", "...B...."});
  // W: 999 (corner) + 1 (2,2); B: 1 ((1,1) beside the occupied corner) +
  // -35 (6,6) + 5 (7,3).
  EXPECT_EQ(EvaluateBoard(board, kVisitor), 1000 - (1 - 35 + 5));
  // The two views are exact negatives: 1000 - (-29) = 1029 for the visitor and -1029 for the
  // computer.
  EXPECT_EQ(EvaluateBoard(board, kComputer), (1 - 35 + 5) - 1000);
}

struct WeightCase {
  const char* name;
  Rows rows;  // the other pieces: they change only occupancy
  int row;    // the cell whose weight is read
  int col;
  int weight;
};

void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.name; }

// With every corner empty, (1,1) weighs -35 and (0,1) weighs 3. A corner held by either player
// lifts its two edge neighbours to 5 and its diagonal neighbour to 1. A cell one step in from an
// edge, beside edge cells 1 to 3 or 4 to 6, weighs -14 when only two of those three cells are
// filled, and 1 when all three are, in either colour.
const WeightCase kWeightCases[] = {
    {"plain_x_square", {"........", "........", "........", "........", "........", "........", "........", "........"}, 1, 1, -35},
    {"plain_edge_next_to_corner", {"........", "........", "........", "........", "........", "........", "........", "........"}, 0, 1, 3},
    {"black_corner_top_left_edge_a", {"B.......", "........", "........", "........", "........", "........", "........", "........"}, 0, 1, 5},
    {"black_corner_top_left_edge_b", {"B.......", "........", "........", "........", "........", "........", "........", "........"}, 1, 0, 5},
    {"black_corner_top_left_diagonal", {"B.......", "........", "........", "........", "........", "........", "........", "........"}, 1, 1, 1},
    {"white_corner_top_right_edge_a", {".......W", "........", "........", "........", "........", "........", "........", "........"}, 0, 6, 5},
    {"white_corner_top_right_edge_b", {".......W", "........", "........", "........", "........", "........", "........", "........"}, 1, 7, 5},
    {"white_corner_top_right_diagonal", {".......W", "........", "........", "........", "........", "........", "........", "........"}, 1, 6, 1},
    {"black_corner_bottom_left_diagonal", {"........", "........", "........", "........", "........", "........", "........", "B......."}, 6, 1, 1},
    {"black_corner_bottom_left_edge", {"........", "........", "........", "........", "........", "........", "........", "B......."}, 6, 0, 5},
    {"white_corner_bottom_right_diagonal", {"........", "........", "........", "........", "........", "........", "........", ".......W"}, 6, 6, 1},
    {"white_corner_bottom_right_edge", {"........", "........", "........", "........", "........", "........", "........", ".......W"}, 7, 6, 5},
    {"top_edge_k1", {".BBB....", "........", "........", "........", "........", "........", "........", "........"}, 1, 2, 1},
    {"top_edge_k4", {"....BWB.", "........", "........", "........", "........", "........", "........", "........"}, 1, 5, 1},
    {"top_edge_two_only", {".BB.....", "........", "........", "........", "........", "........", "........", "........"}, 1, 2, -14},
    {"bottom_edge_k1", {"........", "........", "........", "........", "........", "........", "........", ".BWB...."}, 6, 2, 1},
    {"bottom_edge_k4", {"........", "........", "........", "........", "........", "........", "........", "....BBB."}, 6, 5, 1},
    {"bottom_edge_two_only", {"........", "........", "........", "........", "........", "........", "........", "....B.B."}, 6, 5, -14},
    {"left_edge_k1", {"........", "B.......", "B.......", "B.......", "........", "........", "........", "........"}, 2, 1, 1},
    {"left_edge_k4", {"........", "........", "........", "........", "B.......", "W.......", "B.......", "........"}, 5, 1, 1},
    {"left_edge_two_only", {"........", "B.......", "B.......", "........", "........", "........", "........", "........"}, 2, 1, -14},
    {"right_edge_k1", {"........", ".......B", ".......B", ".......B", "........", "........", "........", "........"}, 2, 6, 1},
    {"right_edge_k4", {"........", "........", "........", "........", ".......B", ".......B", ".......B", "........"}, 5, 6, 1},
    {"right_edge_two_only", {"........", "........", "........", "........", "........", ".......B", ".......B", "........"}, 5, 6, -14},
};

class FlipWeights : public testing::TestWithParam<WeightCase> {};

// The weight of a cell as the evaluation sees it: the visitor's value with
// a piece of its own on the cell less the value without it. A visitor's
// piece in the centre (weight 1 whatever the board) keeps the visitor on
// the board.
TEST_P(FlipWeights, CellWeight) {
  const WeightCase& w = GetParam();
  Board board = Position(w.rows);
  // The measured cell must start empty, or the difference would not be that cell's weight.
  ASSERT_EQ(board.At(w.row, w.col), kEmpty);
  // The centre piece goes down before the first evaluation, so neither evaluation is
  // kNoPieceValue. It adds the same 1 to both and cancels out.
  board.At(3, 3) = kVisitor;
  const int without = EvaluateBoard(board, kVisitor);
  board.At(w.row, w.col) = kVisitor;
  EXPECT_EQ(EvaluateBoard(board, kVisitor) - without, w.weight) << Show(board);
}

INSTANTIATE_TEST_SUITE_P(Table, FlipWeights, testing::ValuesIn(kWeightCases),
                         [](const testing::TestParamInfo<WeightCase>& info) { return std::string(info.param.name); });


// ------------------------------------------------------------------ search

// The plug-in's generator over all its states.
constexpr int kGeneratorStates = 65536;

TEST(FlipSearch, OneBestMoveIsChosenForEveryGeneratorState) {
  // Taking the corner encloses two pieces towards (3,3); the other two
  // moves gain little.
  const Board board = Position({"........", ".W......", "..W.....", "...BW...", "....W...", "........", "........", "........"}, 1);
  lark::plugin::Random16 generator(0);
  for (int s = 0; s < kGeneratorStates; ++s) {
    // Every 16-bit state is tried, so no state of the generator can steer the choice away from the
    // corner.
    generator.SetState(static_cast<std::uint16_t>(s));
    // The draw function is only for breaking ties; the check after this call proves it was not
    // used.
    const Move move = ChooseMove(board, kComputer, nullptr, [&](int n) { return generator.Next(n); });
    ASSERT_EQ(move, (Move{0, 0})) << "state " << s;
    ASSERT_EQ(generator.State(), s) << "no draw for a single best move";
  }
}

TEST(FlipSearch, TiedMovesAreChosenByTheGenerator) {
  const Board start = Start(1, false);
  SearchState state;
  Search(start, kComputer, state, nullptr);
  const std::vector<Move> tied = {{2, 3}, {3, 2}, {4, 5}, {5, 4}};
  // At skill 1 each of the four opening moves is worth 3, and they are listed in row-major order.
  EXPECT_EQ(state.best, tied);
  EXPECT_EQ(state.bestValue, 3);

  lark::plugin::Random16 generator(0);
  std::set<std::pair<int, int>> chosen;
  // Every 97th state, 676 states in all, must between them reach all four openings.
  for (int s = 0; s < kGeneratorStates; s += 97) {
    generator.SetState(static_cast<std::uint16_t>(s));
    const Move move = ChooseMove(start, kComputer, nullptr, [&](int n) { return generator.Next(n); });
    chosen.insert({move.row, move.col});
  }
  EXPECT_EQ(chosen, (std::set<std::pair<int, int>>{{2, 3}, {3, 2}, {4, 5}, {5, 4}}));

  // The generator's answer picks the entry; an answer out of range stays
  // within the list.
  for (int answer : {0, 1, 2, 3, -1, 4, 1000}) {
    int asked = 0;
    // The lambda records the count it is asked for, which must be the number of tied moves.
    const Move move = ChooseMove(start, kComputer, nullptr, [&](int count) { asked = count; return answer; });
    EXPECT_EQ(asked, 4);
    // An answer of -1 selects entry 0, and 4 or 1000 select entry 3.
    EXPECT_EQ(move, tied[std::clamp(answer, 0, 3)]) << "answer " << answer;
  }
}

TEST(FlipSearch, SkillTwoAvoidsTheGreedyTrap) {
  // (6,7) gains most at once (value -4 against -6 for (6,5)), but lets the
  // visitor take the corner (7,7) through (6,7); one ply deeper, (6,5) is
  // the better move.
  const Rows rows = {"........", "........", "...BBB..", "...BBB.W", "...BBBWW", ".....WWW", "........", "........"};
  // Any draw means an unexpected tie and fails the test.
  const auto never = [](int) -> int { ADD_FAILURE() << "no tie expected"; return 0; };
  EXPECT_EQ(ChooseMove(Position(rows, 1), kComputer, nullptr, never), (Move{6, 7}));
  EXPECT_EQ(ChooseMove(Position(rows, 2), kComputer, nullptr, never), (Move{6, 5}));
}

TEST(FlipSearch, APassOfTheVisitorValuesTheUnchangedBoard) {
  // The corner takes every visitor piece (right along row 0 and down the
  // diagonal to (2,2)): the visitor must pass at depth 2, and at skill 2
  // the board after the corner is valued as it stands, for the computer:
  // corner 999; (0,1) 5 and (1,1) 1 beside the occupied corner; (0,2) and
  // (0,3) 5; (1,2) 1 inside the filled edge cells 1 to 3; (2,2) 1.
  const Board board = Position({".WWB....", ".WB.....", "..B.....", "........", "........", "........", "........", "........"}, 2);
  SearchState state;
  Search(board, kComputer, state, nullptr);
  EXPECT_EQ(state.bestValue, 999 + 5 + 1 + 5 + 5 + 1 + 1);
  EXPECT_EQ(state.best, (std::vector<Move>{{0, 0}}));
  EXPECT_EQ(state.nodes, 3);  // the root and one node for each of its two moves
  EXPECT_EQ(state.depth, 0);

  // At skill 3 the search goes on after the pass with the computer to move:
  // it has no move either, and the board is valued as it stands. The other
  // move, (1,0), leaves the visitor five replies: 1 + (1 + 1) + (1 + 5)
  // nodes.
  Board deeper = board;
  deeper.skill = 3;
  // The SearchState from the first search is reused; the expected 9 nodes hold only if Search
  // starts its counts afresh.
  Search(deeper, kComputer, state, nullptr);
  // 1017 is the same 999 + 5 + 1 + 5 + 5 + 1 + 1 as at skill 2: after both sides pass, the board
  // is valued unchanged.
  EXPECT_EQ(state.bestValue, 1017);
  EXPECT_EQ(state.best, (std::vector<Move>{{0, 0}}));
  EXPECT_EQ(state.nodes, 9);
}

TEST(FlipSearch, AnAbortBeforeTheCallChoosesNothing) {
  // The flag is read through the pointer, and a nonzero value stops the search before any move is
  // tried.
  const std::int32_t abort = 1;
  const Board start = Start(5, false);
  const Move move = ChooseMove(start, kComputer, &abort, [](int) -> int { ADD_FAILURE(); return 0; });
  EXPECT_EQ(move.row, -1);
  EXPECT_EQ(move.col, -1);
  SearchState state;
  // Search returns 0 with only the root counted and no move listed.
  EXPECT_EQ(Search(start, kComputer, state, &abort), 0);
  EXPECT_EQ(state.nodes, 1);
  EXPECT_TRUE(state.best.empty());
}

TEST(FlipSearch, NoLegalMoveGivesMinusOne) {
  const Board board = Position({"WWWW....", "........", "........", "........", "........", "........", "........", "........"}, 3);
  // The computer has no piece, so no move encloses anything and ChooseMove gives (-1,-1), as it
  // does after an abort.
  EXPECT_EQ(ChooseMove(board, kComputer, nullptr, [](int) { return 0; }), (Move{-1, -1}));
}

TEST(FlipSearch, SkillFiveFromTheStart) {
  SearchState state;
  // Five plies from the start still value the best move at 3, and all four openings remain tied.
  EXPECT_EQ(Search(Start(5, false), kComputer, state, nullptr), 3);
  EXPECT_EQ(state.nodes, 317);  // 1 + 4 + 12 + 56 + 244 positions searched below depth 5
  EXPECT_EQ(state.best.size(), 4u);
}

}  // namespace
