// The tokens that move a page's cursors or choose among them: $NEXTREC,
// $PREVREC, $RELREC, $SETBEG, $SETEND, $FINDREC, $FINDEQ, $FINDGT,
// $FINDGE, $SETTOBOOK, $GETBOOK, $SELECT and $CLOSE.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// Each needs a usable cursor; the reads without one set lastStatus 10756.
void TokNextRec(TokenCall& call);
void TokPrevRec(TokenCall& call);
void TokRelRec(TokenCall& call);
void TokSetBeg(TokenCall& call);
void TokSetEnd(TokenCall& call);
void TokFindRec(TokenCall& call);
void TokFindEq(TokenCall& call);
void TokFindGt(TokenCall& call);
void TokFindGe(TokenCall& call);
void TokSetToBook(TokenCall& call);
void TokGetBook(TokenCall& call);
// The cursor the argument names becomes current; without one lastStatus
// 10756 and the page is not cached.
void TokSelect(TokenCall& call);
// Removes the cursor the argument names from the page; nothing without one.
void TokClose(TokenCall& call);

}  // namespace lark::larkdb
