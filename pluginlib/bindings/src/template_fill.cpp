// The template record of a page run.
#include "pluginlib/template_fill.h"

#include <cstring>
#include <string>

#include "pluginlib/log.h"

namespace lark::plugin {

bool FillTemplateType(TemplateType* rec, TokenCallback callback, std::string_view path, int32_t count,
                      TokenEntry* table) {
  if (!rec) return false;
  // Zeroing first leaves every field that is not set below, such as IncludePrefix, empty.
  std::memset(rec, 0, sizeof *rec);
  rec->Callback = callback;
  rec->TokenCount = count;
  rec->Tokens = table;
  // Path needs one byte for the terminating NUL: the test stores 127 characters and refuses 128.
  // An embedded NUL is refused because it would cut the stored path short.
  bool fits = path.size() < sizeof rec->Path && path.find('\0') == std::string_view::npos;
  if (!fits) {
    // The log quotes at most the first 200 characters of the refused path.
    LogLine("template path refused (longer than " + std::to_string(sizeof rec->Path - 1) +
            " characters): " + std::string(path.substr(0, 200)));
    return false;
  }
  // No terminator is copied; the zeroing already put one after the path.
  std::memcpy(rec->Path, path.data(), path.size());
  return true;
}

}  // namespace lark::plugin
