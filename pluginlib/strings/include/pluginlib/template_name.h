// The plain template name a request may give: 1 to maxLength ASCII letters,
// digits, "_" or "-", so it can neither leave its folder nor change its
// extension once the plug-in puts them around it.
#pragma once

#include <cstddef>
#include <string_view>

namespace lark::plugin {

bool IsPlainTemplateName(std::string_view name, std::size_t maxLength) noexcept;

}  // namespace lark::plugin
