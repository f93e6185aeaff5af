// The file functions: exist, exists, filesize, rndfile, log, mkdir, rename
// and delete, each confined to kit's folders (file_paths.h). A refused or
// failed call gives the failure value ("", "0" for filesize) and touches
// nothing. log, mkdir and rename run under the library's global lock.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "file_paths.h"
#include "functions.h"
#include "platform/paths.h"
#include "pluginlib/global_lock.h"
#include "pluginlib/unescape.h"

namespace lark::kit {
namespace {

// log opens its file up to this many times, pausing between tries, while
// another program holds it.
constexpr int kLogTries = 11;
constexpr auto kLogPause = std::chrono::milliseconds(100);
constexpr unsigned kLogMode = 0644;

void Sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }
std::atomic<PauseFn> g_logPause{&Sleep};

// "name text": cut at the first blank unless the text starts with one.
struct LogArgs {
  std::string_view file;
  std::string_view text;
};
LogArgs ReadLogArgs(std::string_view args) {
  const std::size_t blank = args.find(' ');
  if (blank == std::string_view::npos || blank == 0) return {args, {}};
  return {args.substr(0, blank), args.substr(blank + 1)};
}

// The bytes log writes: the text with "\n", "\r" and "\0" unescaped, or a
// single LF when there is no text.
std::string LogBytes(std::string_view text) {
  if (text.empty()) return "\n";
  const std::string source(text);
  std::string bytes(source.size(), '\0');
  bytes.resize(plugin::UnescapeText(source.c_str(), bytes.data()));
  return bytes;
}

}  // namespace

void Exist(Call& c) { c.value.PutFlag(!Matches(c.args).empty()); }

void FileSize(Call& c) {
  const std::vector<Match> found = Matches(c.args);
  const int64_t size = found.empty() || found.front().stamp.folder ? 0 : found.front().stamp.size;
  c.value.PutInt(static_cast<int64_t>(static_cast<uint32_t>(size)));
}

void RndFile(Call& c) {
  const std::vector<Match> found = Matches(c.args);
  if (found.empty()) return;
  c.value.Put(found[static_cast<std::size_t>(Generator().Next(static_cast<int32_t>(found.size())))].name);
}

void Log(Call& c) {
  const LogArgs a = ReadLogArgs(c.args);
  plugin::GlobalLockGuard lock;
  auto path = ExistingPath(a.file);
  if (!path) path = NewPath(a.file);
  if (!path) return;
  for (int attempt = 1; attempt <= kLogTries; ++attempt) {
    if (platform::UniqueFd fd = platform::OpenForAppend(*path, kLogMode)) {
      platform::WriteAll(fd.get(), LogBytes(a.text));
      return;
    }
    if (!platform::OpenMayPassLater()) return;
    if (attempt < kLogTries) g_logPause.load()(kLogPause);
  }
}

void SetLogPause(PauseFn pause) noexcept { g_logPause.store(pause ? pause : &Sleep); }

void MkDir(Call& c) {
  plugin::GlobalLockGuard lock;
  if (EntryPath(c.args)) return;
  if (auto path = NewPath(c.args)) c.value.PutFlag(platform::MakeFolder(*path));
}

// "old new": the new name after the first blank and any further blanks. A
// new name that exists (compared without case) is refused unless it is the
// old entry itself, renamed to another case.
void Rename(Call& c) {
  const std::size_t blank = c.args.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view oldName = c.args.substr(0, blank);
  std::string_view newName = c.args.substr(blank + 1);
  newName.remove_prefix(std::min(newName.find_first_not_of(' '), newName.size()));
  plugin::GlobalLockGuard lock;
  const auto from = EntryPath(oldName);
  if (!from) return;
  const auto to = NewPath(newName);
  if (!to) return;
  if (auto existing = platform::ResolveNoCase(*to); existing && *existing != *from) return;
  c.value.PutFlag(platform::RenameNoReplace(*from, *to));
}

void Delete(Call& c) {
  if (auto path = EntryPath(c.args)) c.value.PutFlag(platform::RemoveFile(*path));
}

}  // namespace lark::kit
