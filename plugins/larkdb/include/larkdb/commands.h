// The commands of a database request: RunCommand parses the url and
// dispatches by command; QueryPage runs a view's template (or the error
// template "LARKDB/debug.htm" when the view or the template fails).
// Results as MAKEPAGE's: 0 not found, 1 done, any other an HTTP status.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "lark/serverdata.h"
#include "larkdb/request.h"
#include "pluginlib/form_type.h"

namespace lark::larkdb {

// postSlot: the connection index of the POST the request answers, or -1;
// form: its posted form, held by the caller (the first form looks it up in
// the slot). Runs on the calling thread, in its database session.
std::int32_t RunCommand(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath);
std::int32_t RunCommand(SERVERDATA* sd, int postSlot, std::string_view url, char* outPath,
                        std::shared_ptr<plugin::FormType> form);

// templateName: the request's component 1.
std::int32_t QueryPage(SERVERDATA* sd, int postSlot, std::shared_ptr<plugin::FormType> form, RequestType& request,
                       std::string_view templateName, const char* outPath, bool showErrors);

}  // namespace lark::larkdb
