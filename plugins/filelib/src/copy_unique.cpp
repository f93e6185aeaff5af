// CopyFileUnique and its name stepping.
#include "filelib/copy_unique.h"

#include <atomic>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/small_file.h"
#include "support/board_sync.h"
#include "support/global.h"
#include "pluginlib/ascii.h"

namespace lark::filelib {
namespace {

// Copies are files of the board (its folders are private to the server's
// user and its group).
constexpr unsigned kCopyMode = 0660;
// The copy in progress: "~CPnnnnn.TMP" beside its final name, whose path
// the journal in the program folder holds until the copy is in place.
constexpr std::string_view kTempPrefix = "~CP";
constexpr std::string_view kTempSuffix = ".TMP";
constexpr int kTempDigits = 5;
constexpr int kTempNames = 100;
constexpr unsigned kJournalMode = 0600;

std::atomic<CopyWriteFn> g_copyWriter{&platform::WriteAll};
std::atomic<CopySyncFn> g_copySyncer{&platform::SyncFileAndFolder};

// Flushes a file and its folder entry while the board syncs.
bool Flushed(int fd, const std::string& path) { return !BoardSyncWanted() || g_copySyncer.load()(fd, path); }

std::size_t FinalComponentStart(std::string_view path) { return path.size() - platform::FinalName(path).size(); }

bool CopyBytes(int from, int to) {
  std::vector<char> block(kCopyBlock);
  const CopyWriteFn write = g_copyWriter.load();
  for (;;) {
    const long n = platform::ReadSome(from, block.data(), block.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!write(to, std::string_view(block.data(), static_cast<std::size_t>(n)))) return false;
  }
}

std::string JournalPath() { return ProgramFolder() + "FCOPY.DAT"; }

// The journal names `temp` (empty: no copy in progress). A name reaches
// the disk (while the board syncs) before its file is made: false when it
// cannot be written so.
bool Journal(std::string_view temp) {
  const std::string path = JournalPath();
  platform::UniqueFd fd = platform::CreateEmptied(path, kJournalMode);
  if (temp.empty()) return static_cast<bool>(fd);
  return fd && platform::WriteAll(fd.get(), temp) && Flushed(fd.get(), path);
}

// A free temporary name in `folder` (ending in "/"), created for writing;
// the journal names it before it exists.
platform::UniqueFd CreateTemp(const std::string& folder, std::string& temp) {
  for (int i = 0; i < kTempNames; ++i) {
    std::string digits = std::to_string(i);
    digits.insert(0, static_cast<std::size_t>(kTempDigits) - digits.size(), '0');
    temp = folder + std::string(kTempPrefix) + digits + std::string(kTempSuffix);
    // A part the journal could not name would outlive a crash.
    if (!Journal(temp)) break;
    bool taken = false;
    platform::UniqueFd fd = platform::CreateExclusive(temp, kCopyMode, &taken);
    if (fd) return fd;
    if (!taken) break;
  }
  Journal({});
  return {};
}

}  // namespace

bool IsCopyTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
      !name.ends_with(kTempSuffix))
    return false;
  for (char c : name.substr(kTempPrefix.size(), kTempDigits))
    if (c < '0' || c > '9') return false;
  return true;
}

void RemoveLeftCopy() {
  std::lock_guard guard(CopyLock());
  const std::optional<std::string> temp = platform::ReadFileUpTo(JournalPath(), kCopyJournalMax);
  if (temp && IsCopyTempName(platform::FinalName(*temp))) platform::RemoveFile(*temp);
  if (temp && !temp->empty()) Journal({});
}

std::mutex& CopyLock() {
  static std::mutex lock;
  return lock;
}

std::string UpperFinalComponent(std::string_view path) {
  std::string out(path);
  for (std::size_t i = FinalComponentStart(out); i < out.size(); ++i) out[i] = plugin::UpperChar(out[i]);
  return out;
}

bool StepCopyName(std::string& path) {
  const std::size_t start = FinalComponentStart(path);
  std::size_t end = path.rfind('.');
  if (end == std::string::npos || end < start) end = path.size();
  if (end == start) return false;
  char& c = path[end - 1];
  c = (c >= 'A' && c <= 'Y') ? static_cast<char>(c + 1) : 'A';
  return true;
}

bool CopyFileUnique(std::string_view source, std::string& target, bool needNonEmpty) {
  std::lock_guard guard(CopyLock());
  return CopyFileUniqueLocked(source, target, needNonEmpty);
}

bool CopyFileUniqueLocked(std::string_view source, std::string& target, bool needNonEmpty) {
  int64_t size = 0;
  platform::UniqueFd from = platform::OpenRegularForReading(std::string(source), &size);
  if (!from || (needNonEmpty && size == 0)) return false;
  // The first name free now; nothing is copied when none of them is.
  std::string name = UpperFinalComponent(target);
  int tried = 0;
  for (; platform::FileExists(name); ++tried)
    if (tried + 1 >= kCopyNames || !StepCopyName(name)) return false;

  const std::string folder = name.substr(0, FinalComponentStart(name));
  std::string temp;
  platform::UniqueFd to = CreateTemp(folder, temp);
  if (!to) return false;
  // Whole and on disk (while the board syncs), it takes the name; a name
  // taken meanwhile steps on. The new name is on disk before the journal
  // forgets the part.
  bool copied = platform::SetFileMode(to.get(), kCopyMode) && CopyBytes(from.get(), to.get()) &&
                Flushed(to.get(), temp);
  for (; copied; ++tried) {
    bool taken = false;
    if (platform::RenameToNewName(temp, name, &taken)) {
      // Best effort: the copy stands whole under its name either way.
      (void)Flushed(to.get(), name);
      Journal({});
      target = name;
      return true;
    }
    if (!taken || tried + 1 >= kCopyNames || !StepCopyName(name)) break;
  }
  to.reset();
  platform::RemoveFile(temp);
  Journal({});
  return false;
}

void SetCopyWriter(CopyWriteFn fn) { g_copyWriter.store(fn ? fn : &platform::WriteAll); }

void SetCopySyncer(CopySyncFn fn) { g_copySyncer.store(fn ? fn : &platform::SyncFileAndFolder); }

}  // namespace lark::filelib
