// The settings a request reads ([Directories] UseDefaultDoc and DefaultDoc,
// [Log] Headers, the [Aliases] of HTTPSERV.INI and the [MimeTypes] of
// MIME.INI), read once and kept while the engine's watch covers both files
// and saw no change; after a change (the watch is drained once per pass of
// the loop) they are read again at their next use, so a request sees the
// files as the IniFile reads them. Where the watch cannot cover a file,
// every use reads it (IniFile then checks the file each time). Alias and
// MIME answers are kept per key as asked, absent keys included; keys come
// from requests, so at most kMaxAnswers of each are kept. Server thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/ini_file.h"
#include "platform/path_watch.h"

namespace lark::server {

class RequestSettings {
 public:
  static constexpr std::size_t kMaxAnswers = 256;

  RequestSettings(platform::IniFile& httpServ, platform::IniFile& mime, std::shared_ptr<platform::PathWatch> watch);

  bool ShowHeaders();
  bool UseDefaultDoc();
  std::string DefaultDoc();
  // The folder of an [Aliases] key; nullopt when absent or empty.
  std::optional<std::string> Alias(std::string_view key);
  // The [MimeTypes] value of an extension key, if MIME.INI lists it.
  std::optional<std::string> MimeType(std::string_view key);

 private:
  using Answers = std::unordered_map<std::string, std::optional<std::string>>;
  // Brings the kept values up to the files (a no-op while they hold).
  void Refresh();
  std::optional<std::string> Lookup(Answers& answers, const platform::IniFile& file, const char* section,
                                    std::string_view key);

  platform::IniFile& httpServ_;
  platform::IniFile& mime_;
  std::shared_ptr<platform::PathWatch> watch_;
  // The watch's generation when the values were read, and whether both
  // files trusted the watch then.
  uint64_t generation_ = 0;
  bool kept_ = false;
  bool showHeaders_ = false;
  bool useDefaultDoc_ = false;
  std::string defaultDoc_;
  Answers aliases_;
  Answers mimeTypes_;
};

}  // namespace lark::server
