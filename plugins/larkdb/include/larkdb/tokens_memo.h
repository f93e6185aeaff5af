// The memo and form text tokens: $BEGMEMOTEXT, $BEGFORMTEXT, $MOREMEMO
// and $MOREFORMTEXT, $MEMOLINE and $FORMLINE, $ENDMEMOTEXT and
// $ENDFORMTEXT (each pair shares one code). Memo text is database text and
// follows the view's VALLOWMACROS; form text comes from the request and is
// always escaped.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

inline constexpr std::size_t kMemoFieldNameMax = 31;

// "field [notag]": the current record's BLOB field read whole.
void TokBegMemoText(TokenCall& call);
// "field": the posted field's value, read in place.
void TokBegFormText(TokenCall& call);
void TokMoreMemo(TokenCall& call);
void TokMemoLine(TokenCall& call);
void TokEndMemoText(TokenCall& call);

}  // namespace lark::larkdb
