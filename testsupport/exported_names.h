// The names a shared library exports, as `nm -D --defined-only` lists
// them: what a module's version script lets through.
#pragma once

#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace lark::test {

// The defined dynamic symbols of the library at `path`; nullopt when nm
// cannot be run or fails.
inline std::optional<std::set<std::string>> ExportedSymbols(const std::string& path) {
  const std::string cmd = "nm -D --defined-only '" + path + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
    const std::size_t sp = l.rfind(' ');
    if (sp != std::string::npos) found.insert(l.substr(sp + 1));
  }
  if (::pclose(p) != 0) return std::nullopt;
  return found;
}

}  // namespace lark::test
