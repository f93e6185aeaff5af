// The rows of the request header viewer, built from a copy of one
// connection's request taken when the viewer opens. Credentials are never
// shown: the value of Authorization and Proxy-Authorization keeps only its
// scheme.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lark::console {

struct RequestSnapshot {
  std::string address;               // the client's address
  std::string method;                // "GET", "HEAD", "POST" or empty
  std::string request;               // the URL as requested, without its first "/"
  std::string version;               // "HTTP/0.9", "HTTP/1.0" or empty
  std::vector<std::string> headers;  // stored header lines, name=value
};

struct HeaderRow {
  std::string name;
  std::string value;
};

// Row 0 the headings "Variable", "Value"; then "Address", "Method",
// "Request", "Version"; then each header line split at its first "=". So
// there are headers + 5 rows.
std::vector<HeaderRow> HeaderRows(const RequestSnapshot& request);

// The value of a credentials header as shown: its scheme followed by
// "********", or "********" alone when it has no scheme.
std::string MaskCredentials(std::string_view value);

// True for the headers whose value MaskCredentials hides.
bool IsCredentialsHeader(std::string_view name);

}  // namespace lark::console
