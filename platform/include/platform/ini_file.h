// A settings file on disk. Every read sees the file as it is now (a parsed
// copy is kept and checked against the file's inode, size and nanosecond
// modification time; with a PathWatch that covers the file, only when the
// watch saw a change). Every write takes an exclusive lock on the sidecar
// file NAME.lock, reads the current file, changes it and replaces the file
// whole (platform/replace_file.h), so readers in any process see either the
// old or the new file, never half of one. Thread-safe.
//
// A missing file reads as empty (every key at its default) and is created
// by the first write. When the name as given does not exist, a file whose
// name differs only by case is used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_document.h"
#include "platform/path_watch.h"

namespace lark::platform {

class IniFile {
 public:
  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& path() const noexcept { return path_; }

  // Reads trust the kept copy while `watch` covers the file and saw no
  // change (its owner polls it before the reads that must see changes);
  // null: every read checks the file.
  void SetWatch(std::shared_ptr<PathWatch> watch);
  // True when the last read trusted the watch: it covers the file (and the
  // file a link leads to), so what was read holds until the watch's
  // generation moves.
  bool Watched() const;

  // The value as stored (trimmed, quotes dropped), or nullopt when absent.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Text: the value cut to 255 characters, or the default when absent.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // The whole value, uncut.
  std::string ReadWhole(std::string_view section, std::string_view key, std::string_view def) const;
  // Integer: a value that is not a decimal int32 reads as the default.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // Flag: any integer other than 0 is on; a non-integer reads as the default.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;
  // "key=value" for each key line of the section, in file order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSections() const;
  bool SectionExists(std::string_view section) const;
  // The lines reading passes over (IniDocument::StrayLines).
  std::vector<IniDocument::StrayLine> StrayLines() const;
  // The key lines of every section (IniDocument::SettingLines).
  std::vector<IniDocument::SettingLine> SettingLines() const;

  // Writes answer false when the name is refused or the file cannot be
  // written; LastError() then says why and the file is as it was.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);
  bool EraseSection(std::string_view section);
  bool DeleteKey(std::string_view section, std::string_view key);
  // Several changes in one rewrite. `edit` answers false to abandon.
  bool Edit(const std::function<bool(IniDocument&)>& edit);

  std::string LastError() const;

 private:
  struct State;
  std::string path_;
  std::unique_ptr<State> state_;
};

}  // namespace lark::platform
