// Aliases of the standard driver: a name (without case) for a database
// folder. Persistent ones live in the alias file, a settings file with one
// "NAME=PATH:<folder>" line per alias in its section [Aliases], which every
// process reads afresh when it changed; others live in the process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dbe/status.h"

namespace lark::platform {
class IniFile;
}

namespace dbe::detail {

class AliasStore {
 public:
  AliasStore();
  ~AliasStore();

  void Configure(const std::string& path);
  void Reset();
  // Adds or moves an alias; *moved tells the old folder when it moved.
  Status Add(std::string_view name, std::string_view params, bool persistent, std::string* moved);
  // The folder (with its trailing "/") of an alias.
  std::optional<std::string> Find(std::string_view name);

 private:
  std::mutex mu_;
  std::unique_ptr<lark::platform::IniFile> file_;
  std::map<std::string, std::string> local_;  // upper-case name -> folder
};

}  // namespace dbe::detail
