// Rows of the request header viewer.
#include "console/model/header_rows.h"

#include "support/text.h"

namespace lark::console {
namespace {

// Strips spaces and tabs from both ends only; other white space is kept.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// The name is trimmed and compared without case, so " authorization" is masked too.
bool IsCredentialsHeader(std::string_view name) {
  name = Trim(name);
  return EqualNoCase(name, "Authorization") || EqualNoCase(name, "Proxy-Authorization");
}

std::string MaskCredentials(std::string_view value) {
  constexpr std::string_view kMask = "********";
  value = Trim(value);
  // The first blank after trimming ends the scheme: "Basic abc" gives "Basic ********", while
  // "abc" or an empty value gives "********" alone.
  const auto blank = value.find_first_of(" \t");
  if (blank == std::string_view::npos) return std::string(kMask);
  return std::string(value.substr(0, blank)) + " " + std::string(kMask);
}

std::vector<HeaderRow> HeaderRows(const RequestSnapshot& request) {
  std::vector<HeaderRow> rows;
  // Five fixed rows plus one row per header line.
  rows.reserve(request.headers.size() + 5);
  rows.push_back({"Variable", "Value"});
  rows.push_back({"Address", request.address});
  rows.push_back({"Method", request.method});
  rows.push_back({"Request", request.request});
  rows.push_back({"Version", request.version});
  for (const std::string& line : request.headers) {
    // A line without "=" becomes a name with an empty value, since substr(0, npos) takes the whole
    // line.
    const auto eq = line.find('=');
    HeaderRow row;
    row.name = line.substr(0, eq);
    if (eq != std::string::npos) row.value = line.substr(eq + 1);
    // The raw name is passed; IsCredentialsHeader trims it itself.
    if (IsCredentialsHeader(row.name)) row.value = MaskCredentials(row.value);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace lark::console
