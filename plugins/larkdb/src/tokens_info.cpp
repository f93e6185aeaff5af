// $ERROR, $ERRORINFO, $VIEW and $PARAM.
#include "larkdb/tokens_info.h"

#include <string>

#include "dbe/status.h"
#include "larkdb/status_text.h"
#include "pluginlib/ascii.h"
#include "pluginlib/leading_int.h"

namespace lark::larkdb {

// When error text is present, an argument of "1" prints the page's error text and "2" prints its
// detail; any other non-empty argument prints nothing. Otherwise the cursor's status text is
// printed when the status is not ok, or always when the argument is "F" or "f".
void TokError(TokenCall& call) {
  const PageType& page = call.page;
  if (!call.args.empty() && !page.errorText.empty()) {
    if (call.args == "1") call.out.WriteRequestText(page.errorText);
    if (call.args == "2") call.out.WriteRequestText(page.errorDetail);
    return;
  }
  if (!call.Usable()) return;
  const dbe::Status s = call.cursor->LastStatus();
  const bool forced = call.args.size() == 1 && plugin::UpperChar(call.args.front()) == 'F';
  if (s != dbe::kOk || forced) call.out.Write(DatabaseErrorText(s));
}

void TokErrorInfo(TokenCall& call) {
  dbe::ErrorInfo info;
  if (dbe::GetLastError(&info) != dbe::kOk) return;
  // Fields are joined with ", " in the order code, table, field, native, sql.
  const std::string text =
      std::to_string(info.code) + ", " + info.table + ", " + info.field + ", " + info.native + ", " + info.sql;
  call.out.WriteRequestText(text);
}

void TokView(TokenCall& call) { call.out.WriteRequestText(call.page.viewName); }

void TokParam(TokenCall& call) {
  const RequestType* request = call.page.request;
  if (!request) return;
  const std::int32_t n = plugin::LeadingInt32(call.args);
  // Accepts 0 to kMaxArguments and writes request component n + 2, so $PARAM 0 reads component 2.
  if (n < 0 || n > kMaxArguments) return;
  call.out.WriteRequestText(request->Component(n + 2));
}

}  // namespace lark::larkdb
