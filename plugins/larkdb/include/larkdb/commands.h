// The commands of a database request: RunCommand parses the url and
// dispatches by command; QueryPage runs a view's template (or the error
// template "LARKDB/debug.htm" when the view or the template fails).
// Results as MAKEPAGE's: 0 not found, 1 done, any other an HTTP status.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"
#include "larkdb/request.h"

namespace lark::larkdb {

// postSlot: the connection index of the POST the request answers, or -1.
// Runs on the calling thread, in its database session.
std::int32_t RunCommand(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath);

// templateName: the request's component 1.
std::int32_t QueryPage(SERVERDATA* sd, int postSlot, RequestType& request, std::string_view templateName,
                       const char* outPath, bool showErrors);

}  // namespace lark::larkdb
