// The end of a posted form, the body of every plug-in's POSTEND that builds
// its page from the form: cid's form (none: 404); an aborted connection
// frees it and answers 404; otherwise the body is finished and the form
// interpreted, its kept output path goes to outPath (LARK_PATH_BUF bytes),
// and `start` builds the page. The form is freed unless `start` answered
// LATER, when the page's thread frees it.
#pragma once

#include <cstdint>

#include "lark/serverdata.h"
#include "pluginlib/form_type.h"

namespace lark::plugin {

using PostPageStart = std::int32_t (*)(SERVERDATA* sd, const FormType& form, char* outPath,
                                       std::int32_t cid);

std::int32_t EndPost(SERVERDATA* sd, std::int32_t cid, char* outPath, PostPageStart start) noexcept;

}  // namespace lark::plugin
