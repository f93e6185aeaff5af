// Template names from requests.
#include "kzbind/template_name.h"

#include "pluginlib/template_name.h"

namespace lark::kzbind {
namespace {

// Keeps what follows the last "/" or "\", so "a/b\c.htm" gives "c.htm". A name that ends in a
// separator gives an empty view, which then falls back.
std::string_view WithoutFolder(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string PlainOr(std::string_view name, std::string_view fallback) {
  return std::string(plugin::IsPlainTemplateName(name, kTemplateNameMax) ? name : fallback);
}

}  // namespace

std::string BoardTemplateName(std::string_view requested, std::string_view fallback) {
  std::string_view name = WithoutFolder(requested);
  // Cuts at the first dot. So "a.b.htm" gives "a", and ".htm" leaves an empty name for PlainOr to
  // reject.
  return PlainOr(name.substr(0, name.find('.')), fallback);
}

std::string LibraryTemplateName(std::string_view requested, std::string_view fallback) {
  std::string_view name = WithoutFolder(requested);
  std::size_t dot = name.rfind('.');
  // Cuts at the last dot. So "a.b.htm" keeps "a.b", which the tests show falls back as not plain.
  return PlainOr(dot == std::string_view::npos ? name : name.substr(0, dot), fallback);
}

}  // namespace lark::kzbind
