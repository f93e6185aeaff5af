// $SQL and $SQLERROR. A statement runs on the database of the page's
// current cursor only, under the engine's authorizer (one statement, no
// ATTACH, DETACH, PRAGMA, VACUUM and the like); request values come in only
// as bound parameters: "?1" to "?14" are the arguments 1 to 14 as text
// (higher numbers NULL), ":NAME" the posted field NAME ("" without it).
// Its rows become a page cursor under the upper-cased name, replacing one
// of that name; the fields read from such a cursor are request data.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// "name statement". A failure prints "SQL Error: ", the status, a blank
// and its message, and stops the page from being cached.
void TokSql(TokenCall& call);
void TokSqlError(TokenCall& call);

}  // namespace lark::larkdb
