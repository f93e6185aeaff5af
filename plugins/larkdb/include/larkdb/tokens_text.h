// The tokens that work on their argument alone: $XSTRING, $ZPADL and
// $DEBUG.
#pragma once

#include <cstddef>

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The characters of $XSTRING's argument that are encoded, and its buffer.
inline constexpr std::size_t kXStringTake = 950;
inline constexpr std::size_t kXStringSize = 1900;
inline constexpr std::size_t kZeroFillWidthMax = 3;

// The first 950 characters hex-encoded with "~".
void TokXString(TokenCall& call);
// "width text": the text zero-filled on the left to the width (at most
// three characters of it are read).
void TokZPadL(TokenCall& call);
// One log line: the text with control bytes as blanks (the log puts the
// module's name, "LarkDB: ", in front); it never waits.
void TokDebug(TokenCall& call);

}  // namespace lark::larkdb
