// $FORMDATA, $BEGINFORM, $MOREFORM, $INCFORM and $FORMFIELD.
#include "larkdb/tokens_form.h"


#include "larkdb/tokens_fields.h"
#include "platform/ascii.h"

namespace lark::larkdb {
namespace {

// Text longer than kCopyTextMax prints only the marker; shorter text goes out through
// WriteRequestText.
void WriteCopied(TokenCall& call, std::string_view text, std::string_view tooBig) {
  if (text.size() > kCopyTextMax) {
    call.out.Write(tooBig);
  } else {
    call.out.WriteRequestText(text);
  }
}

// formIndex counts from 0, so it is valid from 0 to FieldCount - 1.
bool InForm(const plugin::FormType& form, int index) noexcept { return index >= 0 && index < form.FieldCount(); }

}  // namespace

void TokFormData(TokenCall& call) {
  plugin::FormType* form = call.page.form.get();
  if (!form) return;
  // Without an argument, the value at formIndex is used; with one, the named field's value. A null
  // value prints as empty text.
  const char* value = call.args.empty() ? form->ValueAt(call.page.formIndex) : form->FieldValue(call.args);
  WriteCopied(call, value ? std::string_view(value) : std::string_view(), "(DATA TOO BIG)");
}

void TokBeginForm(TokenCall& call) {
  plugin::FormType* form = call.page.form.get();
  // An empty argument, a missing form or a name that is not found (a negative index) all restart
  // the walk at field 0.
  const int index = form && !call.args.empty() ? form->FindField(call.args) : 0;
  call.page.formIndex = index < 0 ? 0 : index;
}

void TokMoreForm(TokenCall& call) {
  plugin::FormType* form = call.page.form.get();
  if (!form || !InForm(*form, call.page.formIndex)) return;
  // With an argument, "Y" is printed only when the current field has that name, compared ignoring
  // case.
  if (!call.args.empty() && !platform::EqualNoCase(form->Field(call.page.formIndex).name, call.args)) return;
  call.out.Write("Y");
}

// Increments without a bound; $MOREFORM and $FORMFIELD check the range before they read.
void TokIncForm(TokenCall& call) { ++call.page.formIndex; }

void TokFormField(TokenCall& call) {
  plugin::FormType* form = call.page.form.get();
  if (!form || !InForm(*form, call.page.formIndex)) return;
  WriteCopied(call, form->Field(call.page.formIndex).name, "(NAME TOO BIG)");
}

}  // namespace lark::larkdb
