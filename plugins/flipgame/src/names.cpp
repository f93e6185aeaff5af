// Plain image and template names: nothing that could leave its attribute,
// its folder or its extension reaches a page or a path.
#include "flipgame/names.h"

#include <algorithm>

#include "pluginlib/template_name.h"

namespace lark::flipgame {
namespace {

bool IsAsciiAlnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

bool IsImageChar(char ch) { return IsAsciiAlnum(ch) || ch == '.' || ch == '_' || ch == '-'; }

}  // namespace

bool IsPlainImageName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxImageName && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), IsImageChar);
}

std::string ImageOrDefault(std::string_view name, std::string_view fallback) {
  return std::string(IsPlainImageName(name) ? name : fallback);
}

std::string TemplateOrDefault(std::string_view name) {
  return std::string(plugin::IsPlainTemplateName(name, kMaxTemplateName) ? name : kDefaultTemplate);
}

std::string TemplatePath(std::string_view name) { return "flipgame/" + std::string(name) + ".htm"; }

}  // namespace lark::flipgame
