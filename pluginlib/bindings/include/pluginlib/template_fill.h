// Filling the template record a producer hands to the page-script engine.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/template.h"

namespace lark::plugin {

// Stores the callback, the path, the count and the table, and an empty
// include prefix. A path that does not fit the record's 127 characters (or
// holds a NUL) is refused, never cut: the record's path is left empty (so
// the engine opens nothing), a log line says why and the answer is false.
bool FillTemplateType(TemplateType* rec, TokenCallback callback, std::string_view path, int32_t count,
                      TokenEntry* table);

}  // namespace lark::plugin
