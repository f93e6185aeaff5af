// Memo and form text as HTML, one line per call: the line breaker
// (NextTextLine) and the renderer of a line with the small table syntax
// of memo texts ("<$table+>", "*" lines, a column layout, rows,
// "<$table->"). The table state lives in the page and carries over from
// one text to the next.
//
// Text is bytes. A valid UTF-8 sequence counts as one character (towards a
// line's width and a fixed column's width) and is never cut; the byte 0x8D
// ends a line only where it does not continue such a sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "larkdb/token_output.h"

namespace lark::larkdb {

inline constexpr int kTextLineMax = 1900;
inline constexpr int kTableLayoutWidth = 2095;
inline constexpr int kLastColumnWidth = 2096;
inline constexpr int kTableColumns = 32;
inline constexpr std::size_t kCellTextMax = 127;

enum ColumnAlign : std::uint8_t { kAlignNone = 0, kAlignLeft = 1, kAlignRight = 2, kAlignCenter = 4 };

struct MemoTableState {
  bool inTable = false;
  std::array<std::uint8_t, kTableColumns> align{};
  std::array<int, kTableColumns> width{};
  int columnIndex = -1;  // the last column opened; -1 for none
  bool headerRow = false;
  std::string cellAttributes, beforeContent, afterContent;
  char separator = '\0';
};

// Takes the next line of `text` from `pos` and moves `pos` past it and its
// line end. Not raw: leading blanks are skipped, a line cut by the width is
// wrapped at its last blank and trailing blanks are dropped. A cut that
// falls inside an HTML tag moves before the tag. The text ends at its end
// or at a NUL.
std::string_view NextTextLine(std::string_view text, std::size_t& pos, int width, bool raw);

// The next line of the text rendered into out ($MEMOLINE, $FORMLINE):
// `widthArg` is the token's argument; tagMode 1 prints "<p>" for an empty
// line. Nothing when the text has ended.
void RenderTextLine(MemoTableState& table, std::string_view text, std::size_t& pos, std::string_view widthArg,
                    int tagMode, TokenOutput& out);

}  // namespace lark::larkdb
