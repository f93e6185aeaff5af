// The message text of a database status as the database pages show it:
// the engine's own text, and the plug-in library's texts for its three
// statuses (10756, 9985, 9986), which the engine does not know.
#pragma once

#include <string_view>

#include "dbe/status.h"

namespace lark::larkdb {

std::string_view DatabaseErrorText(dbe::Status status) noexcept;

}  // namespace lark::larkdb
