// The tokens that read the page's posted form: $FORMDATA, $BEGINFORM,
// $MOREFORM, $INCFORM and $FORMFIELD. Without a POST they print nothing.
// What they print is request text: written raw except that "<$" is
// neutralised.
#pragma once

#include "larkdb/exec_token.h"

namespace lark::larkdb {

// The named field's value, or without a name the value at formIndex.
void TokFormData(TokenCall& call);
// formIndex := the named field's index (0 when missing or without a name).
void TokBeginForm(TokenCall& call);
// "Y" while formIndex is within the form (and, with a name, names it).
void TokMoreForm(TokenCall& call);
void TokIncForm(TokenCall& call);
// The name of the field at formIndex.
void TokFormField(TokenCall& call);

}  // namespace lark::larkdb
