// Paging: $SETPAGE makes the page of n records that starts at the current
// record the cursor's range and leaves six key texts that describe it and
// its neighbours; $PAGESIZE and the six key-text tokens print them.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// Every way out without a finished page (a size of 0 or less, no current
// record, a failed bookmark, move, begin, end or range) leaves pageSize 0,
// no key range and six empty texts.
void TokSetPage(TokenCall& call);
void TokPageSize(TokenCall& call);
void TokFirstKey(TokenCall& call);
void TokLastKey(TokenCall& call);
void TokNextPgKey(TokenCall& call);
void TokPrevPgKey(TokenCall& call);
void TokFirstPgKey(TokenCall& call);
void TokLastPgKey(TokenCall& call);

}  // namespace lark::larkdb
