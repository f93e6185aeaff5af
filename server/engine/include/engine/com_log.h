// The access, referer and browser logs: one access line per reply (and a
// referer and a browser line when asked), cycling into dated names, and the
// optional outside log library LARKLOG.DLL (absent is normal).
//
// Files are opened for appending; lines end in CR LF. The lines gathered
// since the last Flush() go to each file in one write of whole lines: the
// server flushes once per pass of its loop, and a cycle, a close and every
// call of the outside library flush first. Fields that come from the request have their
// control bytes written as "%XX", so no request forges a line.
#pragma once

#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/library.h"
#include "platform/unique_fd.h"

namespace lark::server {

struct LogEntry {
  std::string_view clientAddr;
  std::string_view userAgent;
  std::string_view referer;
  int64_t fileSize = 0;
  int32_t status = 0;
  std::string_view versionText;
  std::string_view urlAsRequested;
  std::string_view methodText;
  std::string_view userName;
  std::string_view ident;
};

struct LogFlags {
  bool access = false;
  bool referer = false;
  bool browser = false;
  bool combined = false;
};

// "[DD/Mon/YYYY:HH:MM:SS]".
std::string LogStamp(const std::tm& t);
// "YYMMDD-HHMMSS".
std::string CycleStamp(const std::tm& t);
// The lines, each with its CR LF, appended to `out`.
void AppendAccessLine(std::string& out, const LogEntry& e, std::string_view stamp, bool combined);
void AppendRefererLine(std::string& out, const LogEntry& e, std::string_view stamp);
void AppendBrowserLine(std::string& out, const LogEntry& e, std::string_view stamp);
// Control bytes as "%XX"; every other byte as it is.
std::string EscapeLogField(std::string_view text);
// The same, appended to `out`.
void AppendLogField(std::string& out, std::string_view text);

class ComLog {
 public:
  // Gathered lines beyond this many bytes are written at once.
  static constexpr std::size_t kFlushAt = 65536;

  using LocalTime = std::function<std::tm()>;
  using ErrorFn = std::function<void(std::string_view)>;

  // now: the local time (default: the system's); error: told when a log
  // file cannot be opened or renamed.
  explicit ComLog(LocalTime now = {}, ErrorFn error = {});
  ~ComLog();
  ComLog(const ComLog&) = delete;
  ComLog& operator=(const ComLog&) = delete;

  // directory ends with "/". Loads LARKLOG.DLL from `libraryDir` when
  // present (empty: the program folder).
  void Open(const std::string& directory, const LogFlags& flags, const std::string& libraryDir = {});
  void Write(int cid, const LogEntry& e);
  // Writes the gathered lines (one write per file).
  void Flush();
  // Closes, renames each open file to its dated name (an existing dated
  // file is never replaced: the current file then goes on), and reopens.
  // Does nothing while the logs are closed.
  void Cycle();
  void Close();
  bool IsOpen() const noexcept { return open_; }
  void SetLocalTime(LocalTime now);
  const std::string& Directory() const noexcept { return dir_; }

 private:
  void OpenFiles();
  void Report(std::string_view text) const;

  LocalTime now_;
  // The stamp of the last line and the second it shows.
  std::tm stampTime_{};
  std::string stamp_;
  ErrorFn error_;
  std::string dir_;
  LogFlags flags_;
  std::string libraryDir_;
  bool open_ = false;
  platform::UniqueFd access_, referer_, browser_;
  // Lines not yet written to each file.
  std::string accessLines_, refererLines_, browserLines_;
  platform::Library outside_;
  void (*startLog_)() = nullptr;
  void (*stopLog_)() = nullptr;
  void (*logWrite_)(int32_t) = nullptr;
  void* logIsStarted_ = nullptr;
};

}  // namespace lark::server
