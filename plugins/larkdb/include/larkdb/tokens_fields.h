// The tokens that print a cursor's fields and walk over them: $FIELD,
// $XFIELD, $ISNULL, $BEGFIELDS, $NEXTFIELD, $FIELDNAME, $FIELDTYPE and
// $FIELDSIZE.
#pragma once

#include <cstddef>

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The longest text a token copies whole; a longer one prints its
// "(... TOO BIG)" text instead.
inline constexpr std::size_t kCopyTextMax = 1900;
// The buffer $XFIELD hex-encodes a string in.
inline constexpr std::size_t kXFieldSize = 900;

// A BLOB as its lines, each followed by a line feed; a blank value of a
// numeric, bytes or time field as "0"; a string as stored; a logical "Y"
// or nothing; any other value as its text (a date its day number).
void TokField(TokenCall& call);
// As $FIELD, with a string hex-encoded.
void TokXField(TokenCall& call);
// The next four only need a current cursor. One whose opening failed has no
// fields: $ISNULL prints "1", the others nothing.
void TokIsNull(TokenCall& call);
void TokBegFields(TokenCall& call);
void TokNextField(TokenCall& call);
void TokFieldName(TokenCall& call);
void TokFieldType(TokenCall& call);
void TokFieldSize(TokenCall& call);

}  // namespace lark::larkdb
