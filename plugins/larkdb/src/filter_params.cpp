// The view filter's parameters and their display form.
#include "larkdb/filter_params.h"

#include <algorithm>

#include "pluginlib/ascii.h"
#include "pluginlib/html_escape.h"

namespace lark::larkdb {
namespace {

constexpr std::size_t kMaxParamName = 32;

// n for a name of digits only (saturating far above the last argument),
// else 0.
int ArgumentNumber(std::string_view name) noexcept {
  if (name.empty()) return 0;
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return 0;
    // Saturating at 1000 keeps a long run of digits from overflowing: "123456" gives 1000. "0"
    // gives 0, so that name is looked up as a form field.
    n = std::min(n * 10 + (c - '0'), 1000);
  }
  return n;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// A leading "!" upper-cases the value: "!2" gives request argument 2 in upper case. A name that is
// not a positive number reads the posted form field, or an empty value when there is no form.
// Without a post it yields "0".
std::string FilterParamValue(std::string_view name, const RequestType& request, bool isPost,
                             plugin::FormType* form) {
  const bool upper = !name.empty() && name.front() == '!';
  if (upper) name.remove_prefix(1);
  std::string value;
  if (const int n = ArgumentNumber(name); n > 0) {
    value = request.Argument(n);
  } else if (isPost) {
    if (form) value = form->FieldValue(name);
  } else {
    value = "0";
  }
  if (upper) {
    for (char& c : value) c = plugin::UpperChar(c);
  }
  return value;
}

// Each "[name]" is replaced by the HTML-escaped value that params resolves. In plain text, blanks
// are dropped from the name, so "[ id ]" asks for "id". Inside a date, a "{" is dropped. An empty
// name, or one longer than kMaxParamName, is copied as written.
std::string ExpandedFilterText(std::string_view expr, plugin::ParamResolver& params) {
  // Where the scan stands: in filter text, or inside a string or a date,
  // whose closing character ends a parameter's search too.
  enum class State { kText, kString, kDate } state = State::kText;
  std::string out;
  std::size_t i = 0;
  while (i < expr.size()) {
    const char c = expr[i];
    if (c == '[') {
      const char close = state == State::kString ? '\'' : state == State::kDate ? '}' : '\0';
      const std::size_t end = close ? expr.find_first_of(std::string{']', close}, i + 1) : expr.find(']', i + 1);
      // Inside a string, a quote that comes before any "]" makes end point at the quote, so "['x]"
      // is copied literally.
      if (end != std::string_view::npos && expr[end] == ']') {
        std::string name;
        for (char n : expr.substr(i + 1, end - i - 1)) {
          if ((state == State::kText && IsBlank(n)) || (state == State::kDate && n == '{')) continue;
          name += n;
        }
        if (!name.empty() && name.size() <= kMaxParamName) {
          out += plugin::HtmlEscape(params.Resolve(name));
          i = end + 1;
          continue;
        }
      }
    }
    // The state follows only the characters that are copied; substituted values never change it.
    switch (state) {
      case State::kText:
        if (c == '\'') state = State::kString;
        if (c == '{') state = State::kDate;
        break;
      case State::kString:
        if (c == '\'') state = State::kText;
        break;
      case State::kDate:
        if (c == '}') state = State::kText;
        break;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace lark::larkdb
