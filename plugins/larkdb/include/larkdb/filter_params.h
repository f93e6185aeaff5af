// The parameters of a view's filter (VEXPR): "[n]" is argument n of the
// request, "[NAME]" the posted field NAME on a POST, and "0" otherwise; a
// leading "!" asks for the value upper-cased. The filter compiler makes
// each value one constant operand (pluginlib/expr_type.h), so a value can
// never change what the filter tests.
#pragma once

#include <string>
#include <string_view>

#include "larkdb/request.h"
#include "pluginlib/expr_type.h"
#include "pluginlib/form_type.h"

namespace lark::larkdb {

// The value of the parameter written "[name]". `isPost` tells a page that
// answers a POST; `form` is its form (null: no fields).
std::string FilterParamValue(std::string_view name, const RequestType& request, bool isPost,
                             plugin::FormType* form);

class ViewParamResolver : public plugin::ParamResolver {
 public:
  ViewParamResolver(const RequestType& request, bool isPost, plugin::FormType* form) noexcept
      : request_(request), isPost_(isPost), form_(form) {}
  std::string Resolve(std::string_view name) override { return FilterParamValue(name, request_, isPost_, form_); }

 private:
  const RequestType& request_;
  bool isPost_;
  plugin::FormType* form_;
};

// The filter text as the error page shows it: each parameter replaced by
// its value, HTML-escaped; the rest of the text as written. Parameters are
// found as the compiler finds them: on their own (blanks in the name left
// out), inside '...' and inside {...} ("{" left out of the name).
std::string ExpandedFilterText(std::string_view expr, plugin::ParamResolver& params);

}  // namespace lark::larkdb
