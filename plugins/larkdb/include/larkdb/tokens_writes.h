// The tokens that write records and the page's memo: $INITREC, $SETFIELD,
// $INCFIELD, $DECFIELD, $HITCOUNT, $INSERTREC, $MODIFYREC, $DELETEREC,
// $OPENMEMO, $CLEARMEMO, $ADDMEMOLN and $ADDMEMOFLD. Each needs a usable
// cursor. The memo belongs to the cursor it was opened on: $INSERTREC and
// $MODIFYREC write it only when it is theirs and leave another cursor's
// memo open and untouched.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

void TokInitRec(TokenCall& call);
// "field value": the value converted by the field's type; no blank puts an
// empty value.
void TokSetField(TokenCall& call);
// "field [n]" on a record: the buffer's value plus or minus n (1).
void TokIncField(TokenCall& call);
void TokDecField(TokenCall& call);
// Adds 1 to the record's 32-bit integer field under its lock and writes it
// at once: the value read under the lock counts, never an older buffer.
void TokHitCount(TokenCall& call);
// The three print "1" on success only.
void TokInsertRec(TokenCall& call);
void TokModifyRec(TokenCall& call);
void TokDeleteRec(TokenCall& call);
void TokOpenMemo(TokenCall& call);
void TokClearMemo(TokenCall& call);
// Appends the text with "\0", "\n" and "\r" as NUL, LF and CR.
void TokAddMemoLn(TokenCall& call);
// Appends the posted field's value whole (NUL bytes kept).
void TokAddMemoFld(TokenCall& call);

}  // namespace lark::larkdb
