// Value kinds, number parsing and the case comparisons.
#include "value_compare.h"

#include <algorithm>
#include <charconv>

#include "commands.h"
#include "pluginlib/ascii.h"
#include "pluginlib/wildcard.h"

namespace lark::weaver {
namespace {

// Only spaces are skipped, not tabs; an all-blank text gives an empty view.
std::string_view SkipBlanks(std::string_view t) {
  std::size_t i = t.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : t.substr(i);
}

// -1, 0 or 1: a against b, upper-cased unless exact, bytes unsigned.
int CompareText(std::string_view a, std::string_view b, bool exact) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(exact ? a[i] : plugin::UpperChar(a[i]));
    auto y = static_cast<unsigned char>(exact ? b[i] : plugin::UpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // On a common prefix, the shorter text sorts first: "AB" against "ABC" gives -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool Holds(int32_t code, int order) {
  switch (code) {
    case kCmdCaseLe:
      return order <= 0;
    case kCmdCaseGe:
      return order >= 0;
    case kCmdCaseLt:
      return order < 0;
    case kCmdCaseGt:
      return order > 0;
    default:
      return order == 0;  // $case, $caseexact
  }
}

}  // namespace

ValueKind KindOf(std::string_view text) noexcept {
  // Any mix of blanks and signs may lead, so " -3" and "- -5" are integers. "1.5e3" is real;
  // "1.2.3", "12a" and "1 2" are text.
  std::size_t i = text.find_first_not_of(" +-");
  if (i == std::string_view::npos) return ValueKind::Text;
  int digits = 0, dots = 0, exps = 0;
  for (char c : text.substr(i)) {
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++dots;
    else if (c == 'e' || c == 'E')
      ++exps;
    else
      return ValueKind::Text;
  }
  if (digits == 0 || dots > 1 || exps > 1) return ValueKind::Text;
  return dots || exps ? ValueKind::Real : ValueKind::Integer;
}

int32_t ParseInt(std::string_view text) noexcept {
  std::string_view t = SkipBlanks(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // Accumulating unsigned makes overflow wrap rather than be undefined: "4294967296" gives 0, and
  // "-5" becomes 0u - 5, read back as -5.
  uint32_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<uint32_t>(c - '0');
  }
  if (negative) n = 0u - n;
  return static_cast<int32_t>(n);
}

double ParseReal(std::string_view text) noexcept {
  std::string_view t = SkipBlanks(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  double v = 0;
  // The sign is stripped beforehand because from_chars takes no "+". If it reads nothing, v keeps
  // 0; otherwise it stops at the first character it cannot use.
  std::from_chars(t.data(), t.data() + t.size(), v);
  return negative ? -v : v;
}

bool CaseHolds(int32_t code, std::string_view a, std::string_view b) noexcept {
  // The larger kind wins (Text over Real over Integer). So "5" against "5.0" compare as reals and
  // are equal, while "5" against "five" compare as text.
  ValueKind kind = std::max(KindOf(a), KindOf(b));
  if (code == kCmdCaseWild) {
    // A wildcard case holds only if at least one side is text, so two numbers never match by
    // wildcard.
    if (kind != ValueKind::Text) return false;
    return plugin::WildcardMatch(a, b, 0) != 0;
  }
  switch (kind) {
    case ValueKind::Integer:
      return Holds(code, Order(ParseInt(a), ParseInt(b)));
    case ValueKind::Real:
      return Holds(code, Order(ParseReal(a), ParseReal(b)));
    case ValueKind::Text:
      // Only $caseexact compares exactly; $case and the ordering cases compare upper-cased, so
      // "abc" equals "ABC".
      return Holds(code, CompareText(a, b, code == kCmdCaseExact));
  }
  return false;
}

}  // namespace lark::weaver
