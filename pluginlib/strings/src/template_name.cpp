// Plain template names.
#include "pluginlib/template_name.h"

#include <algorithm>

namespace lark::plugin {
namespace {

bool IsTemplateChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool IsPlainTemplateName(std::string_view name, std::size_t maxLength) noexcept {
  // An empty name fails first; IsTemplateChar then rejects ".", "/", "\" and every byte from 0x80
  // up, so no path separator or extension survives.
  return !name.empty() && name.size() <= maxLength && std::all_of(name.begin(), name.end(), IsTemplateChar);
}

}  // namespace lark::plugin
