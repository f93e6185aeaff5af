// Word wrap and line splitting for message and description texts, as pure
// functions that yield the lines (the line lists add them to the engine's
// buffer).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lark::kzbind {

// Word wrap to lines of at most `width` characters. While the rest is
// longer than `width`, the break is the last blank or "-" at or before
// position width - 1 but after position 0 (else width - 1); the line runs
// through the break (a "-" stays on its line), loses its trailing blanks,
// and the blanks at the start of what follows are skipped. The rest is the
// last line as it stands. With width 0 or less the text is one line.
std::vector<std::string> WrapTextLines(std::string_view text, int width);

// Splits at line ends (CR, LF, or CR LF as one) and wraps each piece; an
// empty piece gives an empty line, and a line end at the very end gives no
// further line.
std::vector<std::string> SplitTextLines(std::string_view text, int width);

}  // namespace lark::kzbind
