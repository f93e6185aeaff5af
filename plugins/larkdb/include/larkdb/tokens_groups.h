// Groups, counts, ranges and indexes: $NEXTUNIQUE, $PREVUNIQUE,
// $UNIQUECOUNT, $ACTIVECOUNT, $KEYRANGE, $RESETRANGE and $SETINDEX. The
// counts are the engine's sequence numbers and counts, which see only the
// records the cursor can see (range, link and filter).
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// Position greater on the first n key fields (0: all) and count the records
// passed; a count of 0 leaves the cursor at the end with lastStatus 10756.
void TokNextUnique(TokenCall& call);
// Position before the current group and read the record before it; count
// the records passed. lastStatus stays.
void TokPrevUnique(TokenCall& call);
void TokUniqueCount(TokenCall& call);
// The visible records (n = 0) or groups of n key fields; the cursor stands
// where it stood afterwards.
void TokActiveCount(TokenCall& call);
void TokKeyRange(TokenCall& call);
void TokResetRange(TokenCall& call);
void TokSetIndex(TokenCall& call);

// The cursor's current record read again into its buffer; false when it
// stands on none.
bool ReadCurrent(plugin::Cursor& cursor) noexcept;

}  // namespace lark::larkdb
