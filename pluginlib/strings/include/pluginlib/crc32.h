// The plug-ins' names for the CRC-32 of texts, which lives in the support
// units (support/crc32.h).
#pragma once

#include "support/crc32.h"

namespace lark::plugin {

using lark::CrcContinue;
using lark::CrcStep;
using lark::CrcString;

}  // namespace lark::plugin
