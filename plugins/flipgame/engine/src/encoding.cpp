// Encoding of the board in links, and its strict decoding: only valid
// group letters reach the board, so a link never carries other bytes back.
#include "flipgame/encoding.h"

namespace lark::flipgame {
namespace {

constexpr char kSkillBase = 64;  // skill 1 is 'A'

}  // namespace

std::string EncodeBoard(const Board& board) {
  std::string text;
  text.reserve(kEncodedLength);
  for (std::size_t g = 0; g < kGroups; ++g) {
    int value = 0;
    int weight = 1;
    for (std::size_t i = g * 3; i < g * 3 + 3 && i < kCells; ++i, weight *= 3) value += board.cells[i] * weight;
    text.push_back(static_cast<char>(kFirstGroupLetter + value));
  }
  text.push_back(static_cast<char>(kSkillBase + board.skill));
  return text;
}

Board DecodeBoard(std::string_view text) {
  Board board;
  for (std::size_t i = 0; i < text.size() && i < kEncodedLength && text[i] != '.'; ++i) {
    const char ch = text[i];
    if (i == kGroups) {
      board.skill = ClampSkill(static_cast<unsigned char>(ch) - kSkillBase);
      break;
    }
    if (ch < kFirstGroupLetter || ch > kLastGroupLetter) break;  // the rest stays empty
    int value = ch - kFirstGroupLetter;
    for (std::size_t cell = i * 3; cell < i * 3 + 3; ++cell, value /= 3)
      if (cell < kCells) board.cells[cell] = static_cast<std::uint8_t>(value % 3);
  }
  return board;
}

}  // namespace lark::flipgame
