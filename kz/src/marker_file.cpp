// The marker primitive under NAME.RUN and NAME.FIX, and the process's
// notes of marker faults.
#include "kz/marker_file.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "kz/file_backend.h"
#include "kz/lasting.h"
#include "platform/clock.h"
#include "platform/file_io.h"

namespace lark::kz {
namespace {

// The byte every marker's lock covers.
constexpr int64_t kMarkerByte = 0;
constexpr int64_t kMarkerBytes = 1;
// Opens of a marker found removed or replaced before its lock took hold.
constexpr int kMarkerAttempts = 4;
// A noted fault is tried again after this long, even while the marker
// looks as it did.
constexpr int64_t kFaultRetryMs = 60 * 1000;

MarkerOpenedHook g_markerOpenedHook;

std::string ErrorText(int error) {
  if (error == kNotRegularFile) return "it is not a regular file";
  return std::error_code(error, std::generic_category()).message();
}

// Another holder's lock answered the try.
bool LockRefused(int rc) { return rc == EAGAIN || rc == EACCES; }

enum class Naming { kNamesIt, kOther, kUnknown };

// Whether `path` names the open file `fd`; `error` says why it is unknown.
Naming NamingOf(const std::string& path, int fd, int& error) {
  FileIdentity held, named;
  error = 0;
  if (int rc = DescriptorIdentity(fd, held); rc != 0) {
    error = EIO;
    return Naming::kUnknown;
  }
  const NameStamp now = StampOfName(path);
  if (!now.present) {
    error = errno;
    return error == ENOENT ? Naming::kOther : Naming::kUnknown;
  }
  named = now.id;
  return held == named ? Naming::kNamesIt : Naming::kOther;
}

struct MarkerFault {
  std::string path;
  NameStamp stamp;
  int64_t notedMs = 0;
};
using MarkerFaults = std::vector<MarkerFault>;

MarkerFault* FaultAt(const std::string& path) {
  for (MarkerFault& f : Lasting<MarkerFaults>())
    if (f.path == path) return &f;
  return nullptr;
}

int64_t NowMs() { return platform::SteadyClock::Instance().NowMs(); }

}  // namespace

std::string SiblingPath(const std::string& path, std::string_view extension) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + std::string(extension);
}

MarkerLook LookAtMarker(const std::string& path, std::string* reason) {
  for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
    int error = 0;
    platform::UniqueFd fd = OpenLockFileToLook(path, error);
    if (!fd) {
      if (error == ENOENT) return MarkerLook::kNone;
      if (reason) *reason = ErrorText(error);
      return MarkerLook::kUnreadable;
    }
    const int rc = platform::TryLockRange(fd.get(), kMarkerByte, kMarkerBytes, platform::LockKind::Shared);
    if (rc == 0) return MarkerLook::kUnheld;
    if (!LockRefused(rc)) {
      if (reason) *reason = "it cannot be locked: " + ErrorText(rc);
      return MarkerLook::kUnreadable;
    }
    // Held, unless its holder has just removed it: then look again.
    if (NamingOf(path, fd.get(), error) != Naming::kOther) return MarkerLook::kHeld;
  }
  return MarkerLook::kHeld;
}

MarkerTake MarkerFile::Fail(std::string reason) {
  fd_.reset();
  reason_ = std::move(reason);
  return MarkerTake::kFailed;
}

MarkerTake MarkerFile::Take(const std::string& path, platform::LockKind kind) {
  Release();
  path_ = path;
  reason_.clear();
  bool refused = false;
  for (int attempt = 0; attempt < kMarkerAttempts; ++attempt) {
    int error = 0;
    bool created = false;
    platform::UniqueFd fd = OpenLockFile(path, created, error);
    // Found, then removed before it could be opened: again.
    if (!fd && error == ENOENT) continue;
    if (!fd) return Fail("it cannot be opened or made (" + ErrorText(error) + ")");
    if (g_markerOpenedHook) g_markerOpenedHook(path);
    // Exclusive first, which tells whether anybody held it; a shared take
    // then turns that lock shared, or joins the other holders.
    int rc = platform::TryLockRange(fd.get(), kMarkerByte, kMarkerBytes, platform::LockKind::Exclusive);
    const bool unheld = rc == 0;
    if (kind == platform::LockKind::Shared && (rc == 0 || LockRefused(rc)))
      rc = platform::TryLockRange(fd.get(), kMarkerByte, kMarkerBytes, platform::LockKind::Shared);
    if (rc != 0 && !LockRefused(rc)) return Fail("it cannot be locked (" + ErrorText(rc) + ")");
    const Naming naming = NamingOf(path, fd.get(), error);
    if (naming == Naming::kUnknown) return Fail("its name cannot be checked (" + ErrorText(error) + ")");
    refused = rc != 0 && naming == Naming::kNamesIt;
    if (naming == Naming::kNamesIt) {
      if (rc == 0) {
        fd_ = std::move(fd);
        made_ = created;
        unheld_ = unheld;
        return MarkerTake::kTaken;
      }
      // A holder of the named marker refuses an exclusive take; a shared
      // one waits out a holder that is removing it or probing it.
      if (kind == platform::LockKind::Exclusive) break;
    }
    // Removed or replaced between the open and the lock: open it again.
  }
  if (refused) {
    reason_ = "another holder locks it";
    return MarkerTake::kRefused;
  }
  return Fail("it was removed or replaced each time it was opened");
}

bool MarkerFile::SyncMade() {
  if (!fd_) return false;
  if (!made_ || platform::SyncFileAndFolder(fd_.get(), path_)) return true;
  reason_ = "it cannot be flushed to disk (" + ErrorText(errno) + ")";
  return false;
}

MarkerRemoval MarkerFile::Remove() {
  if (!fd_) return MarkerRemoval::kKept;
  const int rc = platform::TryLockRange(fd_.get(), kMarkerByte, kMarkerBytes, platform::LockKind::Exclusive);
  if (LockRefused(rc)) {
    reason_ = "another holder locks it";
    return MarkerRemoval::kKept;
  }
  if (rc != 0) {
    reason_ = "it cannot be locked for its removal (" + ErrorText(rc) + ")";
    return MarkerRemoval::kFailed;
  }
  int error = 0;
  switch (NamingOf(path_, fd_.get(), error)) {
    case Naming::kOther:
      reason_ = "its path names another file now";
      return MarkerRemoval::kKept;
    case Naming::kUnknown:
      reason_ = "its name cannot be checked (" + ErrorText(error) + ")";
      return MarkerRemoval::kFailed;
    case Naming::kNamesIt:
      break;
  }
  if (platform::RemoveFile(path_)) return MarkerRemoval::kRemoved;
  reason_ = "it cannot be removed (" + ErrorText(errno) + ")";
  return MarkerRemoval::kFailed;
}

void MarkerFile::Release() {
  fd_.reset();
  made_ = false;
  unheld_ = false;
}

bool NoteMarkerFault(const std::string& path) {
  const NameStamp now = StampOfName(path);
  if (MarkerFault* f = FaultAt(path)) {
    const bool changed = !(f->stamp == now);
    f->stamp = now;
    f->notedMs = NowMs();
    return changed;
  }
  Lasting<MarkerFaults>().push_back(MarkerFault{path, now, NowMs()});
  return true;
}

bool MarkerFaultStands(const std::string& path) {
  const MarkerFault* f = FaultAt(path);
  return f && f->stamp == StampOfName(path) && NowMs() - f->notedMs < kFaultRetryMs;
}

void ClearMarkerFault(const std::string& path) {
  MarkerFaults& faults = Lasting<MarkerFaults>();
  std::erase_if(faults, [&](const MarkerFault& f) { return f.path == path; });
}

void ForgetMarkerFaults() { MarkerFaults().swap(Lasting<MarkerFaults>()); }

void SetMarkerOpenedHookForTests(MarkerOpenedHook hook) { g_markerOpenedHook = std::move(hook); }

}  // namespace lark::kz
