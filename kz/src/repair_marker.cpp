// The mark of an area repair in progress, and the look at it before an
// area is opened.
#include "kz/repair_marker.h"

#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

namespace lark::kz {
namespace {

// Byte 0 of the marker: locked exclusively by the repair.
constexpr int64_t kRepairMarkStart = 0;
constexpr int64_t kRepairMarkLength = 1;

}  // namespace

std::string RepairMarkerPath(const std::string& hdrHost) {
  const std::size_t dot = hdrHost.rfind('.');
  const std::size_t slash = hdrHost.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? hdrHost.substr(0, dot) : hdrHost) + ".FIX";
}

RepairMark FindRepairMark(const std::string& hdrHost) {
  const std::string path = RepairMarkerPath(hdrHost);
  if (!HostFileExists(path)) return RepairMark::kNone;
  platform::UniqueFd fd = platform::OpenRegularForReading(path);
  // Removed meanwhile: the repair finished.
  if (!fd) return HostFileExists(path) ? RepairMark::kRunning : RepairMark::kNone;
  const int rc = platform::TryLockRange(fd.get(), kRepairMarkStart, kRepairMarkLength, platform::LockKind::Shared);
  if (rc != 0) return RepairMark::kRunning;
  return RepairMark::kLeftOver;
}

bool RepairMarker::Take(const std::string& hdrHost) {
  path_ = RepairMarkerPath(hdrHost);
  bool created = false;
  int error = 0;
  fd_ = OpenLockFile(path_, created, error);
  if (!fd_) {
    LogLine("The repair marker " + path_ + " cannot be made; a repair cut short there would not be noticed");
    path_.clear();
    return true;
  }
  if (platform::TryLockRange(fd_.get(), kRepairMarkStart, kRepairMarkLength, platform::LockKind::Exclusive) != 0) {
    fd_.reset();
    path_.clear();
    return false;
  }
  leftOver_ = !created;
  // On disk before the repair writes anything.
  if (created && SyncEnabled()) platform::SyncFileAndFolder(fd_.get(), path_);
  return true;
}

void RepairMarker::Remove() {
  if (!path_.empty() && fd_) platform::RemoveFile(path_);
  fd_.reset();
  path_.clear();
}

void RepairMarker::Finish() { Remove(); }

void RepairMarker::Abandon() {
  // One left over stays, held until this object goes.
  if (!leftOver_) Remove();
}

}  // namespace lark::kz
