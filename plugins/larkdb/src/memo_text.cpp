// The memo text's line breaker and its line and table renderer.
#include "larkdb/memo_text.h"

#include "pluginlib/ascii.h"
#include "pluginlib/leading_int.h"

namespace lark::larkdb {
namespace {

// 0x8D is never a leading byte, so SequenceAt always gives it length 1 and LineEnd can see it.
constexpr unsigned char kLineBreak8D = 0x8D;
constexpr std::string_view kTableOpen = "<$TABLE+>";
constexpr std::string_view kTableClose = "<$TABLE->";
constexpr std::string_view kRowEnd = "</tr>";

bool Continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of two or more bytes at i, else 1.
std::size_t SequenceAt(std::string_view text, std::size_t i) noexcept {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's bounds
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (i + n > text.size()) return 1;
  if (at(i + 1) < low || at(i + 1) > high) return 1;
  for (std::size_t k = 2; k < n; ++k) {
    if (!Continuation(at(i + k))) return 1;
  }
  return n;
}

// A byte that ends a line at a character boundary.
bool LineEnd(std::string_view text, std::size_t i) noexcept {
  // The end of the text counts as a line end.
  if (i >= text.size()) return true;
  const auto c = static_cast<unsigned char>(text[i]);
  return c == '\0' || c == '\n' || c == '\r' || c == kLineBreak8D;
}

// upperPrefix must already be upper case; only the line's bytes are upper-cased.
bool StartsNoCase(std::string_view line, std::string_view upperPrefix) noexcept {
  if (line.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    if (plugin::UpperChar(line[i]) != upperPrefix[i]) return false;
  }
  return true;
}

// The first n characters of text (whole sequences), moved past.
std::string_view TakeChars(std::string_view& text, int n) noexcept {
  std::size_t i = 0;
  for (int count = 0; count < n && i < text.size(); ++count) i += SequenceAt(text, i);
  const std::string_view taken = text.substr(0, i);
  text.remove_prefix(i);
  return taken;
}

void TableBegin(MemoTableState& t) {
  t = MemoTableState{};
  t.inTable = true;
}

// "*D": cell attributes, text before and after the content, split at ";"
// (a run of them is one separator).
void SetCellTexts(MemoTableState& t, std::string_view texts) {
  std::string* parts[] = {&t.cellAttributes, &t.beforeContent, &t.afterContent};
  for (std::string* p : parts) p->clear();
  std::size_t k = 0;
  std::size_t i = 0;
  while (i <= texts.size() && k < 3) {
    const std::size_t end = std::min(texts.find(';', i), texts.size());
    parts[k++]->assign(texts.substr(i, std::min(end - i, kCellTextMax)));
    i = end;
    while (i < texts.size() && texts[i] == ';') ++i;
    if (i >= texts.size()) break;
  }
}

// Each L, R, C or "|" opens a column of width 1, and each other character widens the current one,
// so "L---R--" gives a first width of 4. Other characters are ignored while columnIndex is
// negative. Markers past kTableColumns open no column. The last column's width becomes
// kLastColumnWidth.
void ReadLayout(MemoTableState& t, std::string_view layout) {
  for (std::size_t i = 0; i < layout.size(); i += SequenceAt(layout, i)) {
    std::uint8_t align = 0xFF;
    switch (plugin::UpperChar(layout[i])) {
      case 'L':
        align = kAlignLeft;
        break;
      case 'R':
        align = kAlignRight;
        break;
      case 'C':
        align = kAlignCenter;
        break;
      case '|':
        align = kAlignNone;
        break;
      default:
        break;
    }
    if (align != 0xFF) {
      if (t.columnIndex + 1 < kTableColumns) {
        ++t.columnIndex;
        t.align[static_cast<std::size_t>(t.columnIndex)] = align;
        t.width[static_cast<std::size_t>(t.columnIndex)] = 1;
      }
    } else if (t.columnIndex >= 0) {
      ++t.width[static_cast<std::size_t>(t.columnIndex)];
    }
  }
  if (t.columnIndex >= 0) t.width[static_cast<std::size_t>(t.columnIndex)] = kLastColumnWidth;
}

// "<table ...>", the "*" lines and the layout; or "</table>" when the
// layout line is empty.
void OpenTable(MemoTableState& t, std::string_view line, std::string_view text, std::size_t& pos,
               TokenOutput& out) {
  TableBegin(t);
  const std::string_view rest = line.substr(kTableOpen.size());
  out.Write("<table");
  if (!rest.empty()) {
    out.Write(" ");
    out.Write(rest);
  }
  out.Write(">");
  std::string_view next = NextTextLine(text, pos, kTableLayoutWidth, true);
  while (!next.empty() && next.front() == '*') {
    const std::string_view value = next.size() > 2 ? next.substr(2) : std::string_view();
    switch (next.size() > 1 ? plugin::UpperChar(next[1]) : '\0') {
      case 'C':
        out.Write("<CAPTION>");
        out.Write(value);
        out.Write("</CAPTION>");
        break;
      case 'D':
        SetCellTexts(t, value);
        break;
      case 'H':
        t.headerRow = true;
        break;
      case 'S': {
        const std::size_t at = value.find_first_not_of(' ');
        t.separator = at == std::string_view::npos ? '\0' : value[at];
        break;
      }
      default:
        break;
    }
    next = NextTextLine(text, pos, kTableLayoutWidth, true);
  }
  // An empty line, or the end of the text, where the layout should be closes the table again.
  if (next.empty()) {
    t.inTable = false;
    out.Write("</table>");
    return;
  }
  ReadLayout(t, next);
}

// One row; cells that would not leave room for "</tr>" in the output are
// left out.
void WriteRow(MemoTableState& t, std::string_view line, TokenOutput& out) {
  out.Write("<tr>");
  std::string cell;
  for (int col = 0; col <= t.columnIndex; ++col) {
    std::string_view content;
    if (t.separator != '\0') {
      const std::size_t end = line.find(t.separator);
      content = line.substr(0, end);
      line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    } else {
      content = TakeChars(line, t.width[static_cast<std::size_t>(col)]);
    }
    const char* tag = t.headerRow ? "th" : "td";
    cell.assign("<").append(tag);
    if (!t.cellAttributes.empty()) cell.append(" ").append(t.cellAttributes);
    switch (t.align[static_cast<std::size_t>(col)]) {
      case kAlignLeft:
        cell.append(" align=left");
        break;
      case kAlignRight:
        cell.append(" align=right");
        break;
      case kAlignCenter:
        cell.append(" align=center");
        break;
      default:
        break;
    }
    cell.append(">").append(t.beforeContent).append(content).append(t.afterContent);
    cell.append("</").append(tag).append(">");
    // The check leaves room for "</tr>", so a row that runs out of space is still closed.
    if (out.Text().size() + cell.size() + kRowEnd.size() > kTokenOutputSize - 1) break;
    out.Write(cell);
  }
  out.Write(kRowEnd);
  t.headerRow = false;
}

}  // namespace

// Scans at most width characters after any leading blanks (these are skipped unless raw), stopping
// at a line-end byte. If it stops inside an unclosed tag, the cut moves back to that tag's "<":
// "ab <b>cd" at width 5 gives "ab ". When not raw and the width is reached, the cut moves back to
// the last blank: "hello world" at width 8 gives "hello", and pos then points at "w". Blanks after
// the cut are skipped, then at most one each of 0x8D, CR and LF in that order.
std::string_view NextTextLine(std::string_view text, std::size_t& pos, int width, bool raw) {
  // The text ends at its first NUL.
  text = text.substr(0, text.find('\0'));
  std::size_t start = std::min(pos, text.size());
  if (!raw) {
    while (start < text.size() && text[start] == ' ') ++start;
  }
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t i = start, lastBlank = kNone, lastOutside = kNone;
  int depth = 0, count = 0;
  while (count < width && i < text.size()) {
    const std::size_t n = SequenceAt(text, i);
    if (n == 1 && LineEnd(text, i)) break;
    // The start position is never recorded, so a tag that opens the line is not moved to the next
    // one, which would leave an empty line and no progress.
    if (depth <= 0 && i != start) lastOutside = i;
    if (text[i] == ' ') lastBlank = i;
    if (text[i] == '<') ++depth;
    if (text[i] == '>') --depth;
    i += n;
    ++count;
  }
  const bool widthReached = count >= width;
  std::size_t cut = i;
  bool moved = false;
  if (depth > 0 && lastOutside != kNone) {
    cut = lastOutside;
    moved = true;
  }
  // The end of the text counts as a line end: a line that fits is not
  // wrapped.
  if (!raw && widthReached && lastBlank != kNone && !moved && !LineEnd(text, cut) && text[cut] != ' ') {
    cut = lastBlank;
  }
  if (!raw && cut < text.size() && text[cut] == ' ') {
    // The blanks before a cut on a blank leave the line; what stands
    // before them stays, so the line always moves on.
    while (cut > start && text[cut - 1] == ' ') --cut;
  }
  const std::string_view line = text.substr(start, cut - start);
  std::size_t next = cut;
  while (next < text.size() && text[next] == ' ') ++next;
  if (next < text.size() && static_cast<unsigned char>(text[next]) == kLineBreak8D) ++next;
  if (next < text.size() && text[next] == '\r') ++next;
  if (next < text.size() && text[next] == '\n') ++next;
  pos = next;
  return line;
}

// Outside a table the width comes from widthArg when it is 1 to kTextLineMax, otherwise
// kTextLineMax. Table lines are read raw at the full width. An empty line writes "<p>" only in
// tagMode 1. A table opens on a prefix, but closes only on a line that is exactly "<$TABLE->" in
// any case.
void RenderTextLine(MemoTableState& table, std::string_view text, std::size_t& pos, std::string_view widthArg,
                    int tagMode, TokenOutput& out) {
  text = text.substr(0, text.find('\0'));
  if (pos >= text.size()) return;
  int width = kTextLineMax;
  if (!table.inTable) {
    const int asked = plugin::LeadingInt32(widthArg);
    if (asked >= 1 && asked <= kTextLineMax) width = asked;
  }
  const std::string_view line = NextTextLine(text, pos, width, table.inTable);
  if (line.empty()) {
    if (tagMode == 1) out.Write("<p>");
  } else if (StartsNoCase(line, kTableOpen)) {
    OpenTable(table, line, text, pos, out);
  } else if (line.size() == kTableClose.size() && StartsNoCase(line, kTableClose)) {
    table.inTable = false;
    out.Write("</table>");
  } else if (table.inTable) {
    WriteRow(table, line, out);
  } else {
    out.Write(line);
  }
}

}  // namespace lark::larkdb
