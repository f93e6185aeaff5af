// $SETFILTER and $SHOWFILTER.
#include "larkdb/tokens_filter.h"

#include "larkdb/filter_params.h"
#include "larkdb/status_text.h"

namespace lark::larkdb {
namespace {

// The resolver of the page's request and form, as a view's filter has.
class PageParams {
 public:
  // With no request, the resolver gets the empty_ member, which is declared first so that it
  // exists when resolver_ is built. A PageParams must outlive every use of Get().
  explicit PageParams(PageType& page)
      : resolver_(page.request ? *page.request : empty_, page.postSlot >= 0, page.form.get()) {}
  ViewParamResolver& Get() noexcept { return resolver_; }

 private:
  RequestType empty_{};
  ViewParamResolver resolver_;
};

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains what is never
  // rescanned.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

// Cuts the text to kTokenTextLimit - 1 characters first, then replaces "&gt;" before "&lt;". For
// example, "a&lt;b&gt;c" becomes "a<b>c".
std::string DecodeAngles(std::string_view text) {
  std::string out(text.substr(0, kTokenTextLimit - 1));
  ReplaceAll(out, "&gt;", ">");
  ReplaceAll(out, "&lt;", "<");
  return out;
}

// On failure the cursor is marked unusable. The error shows the filter with its parameters
// expanded, and the detail shows the database status text.
void TokSetFilter(TokenCall& call) {
  if (!call.Usable()) return;
  const std::string text = DecodeAngles(call.args);
  PageParams params(call.page);
  if (call.cursor->ActivateFilter(text, &params.Get()) == dbe::kOk) return;
  call.page.MarkUnusable(call.cursor);
  call.page.AppendError("Error activating filter " + ExpandedFilterText(text, params.Get()));
  call.page.AppendDetail(DatabaseErrorText(call.cursor->LastStatus()));
}

// Prints "No active filter" both when there is no cursor and when the cursor's filter text is
// empty.
void TokShowFilter(TokenCall& call) {
  if (!call.cursor || call.cursor->FilterText().empty()) {
    call.out.Write("No active filter");
    return;
  }
  PageParams params(call.page);
  call.out.WriteRequestText(ExpandedFilterText(call.cursor->FilterText(), params.Get()));
}

}  // namespace lark::larkdb
