// A library that looks like a template-function library but has no
// GETTEMPLATE: the engine must never take it into its table.
#include <cstdint>

#include "lark/module.h"

LARK_EXPORT void PAGEDONE(int32_t) {}
