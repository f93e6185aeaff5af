// The alias store.
#include "aliases.h"

#include <algorithm>

#include "errors.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "support/text.h"

namespace dbe::detail {
namespace {

// The section of the alias file that holds the aliases.
constexpr std::string_view kSection = "Aliases";
constexpr std::string_view kPathPrefix = "PATH:";
constexpr std::size_t kMaxAliasName = 31;

// A valid name has 1 to 31 characters, each an ASCII letter, digit, '_' or '-'. For example,
// "Sales_2024-a" passes, and "my db" fails on its space.
bool ValidAliasName(std::string_view name) {
  if (name.empty() || name.size() > kMaxAliasName) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-';
  });
}

// The folder of a "PATH:<folder>" text, normalised, or nullopt.
std::optional<std::string> FolderOfParams(std::string_view params) {
  // The prefix is matched without case, so "path:/data" is accepted. The text must run past the
  // prefix, so "PATH:" alone gives nullopt.
  if (params.size() <= kPathPrefix.size() || !lark::EqualNoCase(params.substr(0, kPathPrefix.size()), kPathPrefix)) {
    return std::nullopt;
  }
  std::string folder = lark::platform::ToSlash(params.substr(kPathPrefix.size()));
  // After ToSlash the folder must be absolute, and any control byte refuses it.
  if (folder.empty() || folder.front() != '/') return std::nullopt;
  if (std::any_of(folder.begin(), folder.end(), [](char ch) {
        auto u = static_cast<unsigned char>(ch);
        return u < 0x20 || u == 0x7F;
      })) {
    return std::nullopt;
  }
  // Each folder carries a trailing slash, so an old folder and a new one compare equal when they
  // name the same place.
  return lark::platform::WithTrailingSlash(folder);
}

}  // namespace

AliasStore::AliasStore() = default;
AliasStore::~AliasStore() = default;

void AliasStore::Configure(const std::string& path) {
  std::lock_guard lock(mu_);
  file_ = std::make_unique<lark::platform::IniFile>(path);
}

void AliasStore::Reset() {
  std::lock_guard lock(mu_);
  file_.reset();
  local_.clear();
}

// *moved is written only when the alias had a folder before and it differs. Otherwise it keeps
// what the caller had in it.
Status AliasStore::Add(std::string_view name, std::string_view params, bool persistent, std::string* moved) {
  if (!ValidAliasName(name)) return SetError(kInvalidName, {}, {}, "invalid alias name");
  std::optional<std::string> folder = FolderOfParams(params);
  if (!folder) return SetError(kInvalidName, {}, {}, "the alias needs PATH: and an absolute folder");
  // Keys are upper-cased, so "Sales" and "SALES" are one alias.
  const std::string key = lark::UpperAscii(name);
  std::lock_guard lock(mu_);
  std::optional<std::string> old;
  if (persistent) {
    if (!file_) return SetError(kNotInitialized);
    if (auto v = file_->Get(kSection, key)) old = FolderOfParams(*v);
    // The file is rewritten only when the folder changes. Dropping the process entry afterwards
    // lets Find, which looks at local_ first, see the file's value.
    if (old != folder) {
      if (!file_->WriteString(kSection, key, std::string(kPathPrefix) + *folder)) {
        return SetError(kIoError, {}, {}, file_->LastError());
      }
    }
    local_.erase(key);
  } else {
    // The old folder of a process alias comes from an earlier process entry, else from the file.
    if (auto it = local_.find(key); it != local_.end()) {
      old = it->second;
    } else if (file_) {
      if (auto v = file_->Get(kSection, key)) old = FolderOfParams(*v);
    }
    local_[key] = *folder;
  }
  if (old && *old != *folder) *moved = *old;
  return kOk;
}

std::optional<std::string> AliasStore::Find(std::string_view name) {
  if (!ValidAliasName(name)) return std::nullopt;
  const std::string key = lark::UpperAscii(name);
  std::lock_guard lock(mu_);
  if (auto it = local_.find(key); it != local_.end()) return it->second;
  if (!file_) return std::nullopt;
  // A file line is checked again by FolderOfParams, so a malformed line reads as no alias.
  if (auto v = file_->Get(kSection, key)) return FolderOfParams(*v);
  return std::nullopt;
}

}  // namespace dbe::detail
