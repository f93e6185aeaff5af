// The tokens that report where a cursor stands: $FOUND, $BOF, $EOF,
// $RECCOUNT, $KEY and $TABLE.
#pragma once

#include "larkdb/exec_token.h"
#include "pluginlib/cursor.h"

namespace lark::larkdb {

// True when the cursor stands on a record (not before the first, not after
// the last, not on a deleted one).
bool OnRecord(plugin::Cursor& cursor) noexcept;

// "T" when lastStatus is 0 and the usable cursor is on a record; lastStatus
// is 0 afterwards in every case.
void TokFound(TokenCall& call);
void TokBof(TokenCall& call);
void TokEof(TokenCall& call);
void TokRecCount(TokenCall& call);
void TokKey(TokenCall& call);
// An SQL result: the name the page's current cursor was selected by;
// another cursor: its table's name.
void TokTable(TokenCall& call);

}  // namespace lark::larkdb
