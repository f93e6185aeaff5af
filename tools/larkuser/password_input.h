// Where larkuser takes a password from: the first line of standard input
// (without echo on a terminal) or of a file that only its owner may read.
// Never from the command line.
#pragma once

#include <optional>
#include <string>

namespace lark::tools {

// The first line of standard input; on a terminal a prompt is shown and
// the typing is not echoed.
std::optional<std::string> ReadPasswordFromStdin(std::string* error);
// The first line of a regular file owned by the caller with no access for
// group or others (mode 0600 or 0400).
std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* error);

}  // namespace lark::tools
