// The tokens that show what the page knows about itself: $ERROR,
// $ERRORINFO, $VIEW and $PARAM.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// "1" the page's error text, "2" its detail, when it has a text;
// otherwise, on a usable cursor, the message of its last status when that
// failed or the argument is "F".
void TokError(TokenCall& call);
// The engine's last error on this thread: its code and its four context
// texts, joined by ", ".
void TokErrorInfo(TokenCall& call);
void TokView(TokenCall& call);
// $PARAM n: component n + 2 of the request (0 the view name, 1 to 14 the
// arguments); nothing for any other n.
void TokParam(TokenCall& call);

}  // namespace lark::larkdb
