// The markers of areas being written, and the check (and repair) before
// the first write into an area a process left without stopping cleanly.
#include "kz/area_marker.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/message_area.h"
#include "kzcheck/kzcheck.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

namespace lark::kz {
namespace {

// Byte 0 of a marker: locked shared by every process writing the area.
constexpr int64_t kMarkStart = 0;
constexpr int64_t kMarkLength = 1;
// A marker removed by a clean stop between our open and our lock is
// opened again, a few times.
constexpr int kTakeAttempts = 4;

enum class MarkState {
  kSound,         // ours from a clean start, or checked (and repaired)
  kLeftOver,      // left by a process that died: check before writing
  kAwaitsRepair,  // found damaged, and the repair was refused
  kUnmarked,      // the marker could not be made: writes go on unwatched
};

struct Marker {
  FileIdentity area;  // the area's NAME.HDR
  std::string path;
  platform::UniqueFd fd;
  MarkState state = MarkState::kUnmarked;
  bool refusalLogged = false;
};

// Never destroyed: the library's exit procedure releases the markers
// after other statics may be gone. The list lives in the library's own
// static storage rather than on the heap, so that once released (its
// buffer given back) nothing of it outlives the library's unloading.
std::vector<Marker>& Markers() {
  alignas(std::vector<Marker>) static unsigned char storage[sizeof(std::vector<Marker>)];
  static auto* markers = new (storage) std::vector<Marker>();
  return *markers;
}

// NAME.RUN beside NAME.HDR.
std::string SiblingPath(const std::string& hdrPath, std::string_view extension) {
  const std::size_t dot = hdrPath.rfind('.');
  const std::size_t slash = hdrPath.rfind('/');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? hdrPath.substr(0, dot) : hdrPath) + std::string(extension);
}

bool StillNamed(const Marker& m) {
  FileIdentity held, named;
  return DescriptorIdentity(m.fd.get(), held) == 0 && HostFileIdentity(m.path, named) == 0 && held == named;
}

// Opens (or makes) the marker and takes its shared lock; the state says
// whether a process that died had left it.
void Take(Marker& m) {
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    bool created = false;
    int error = 0;
    m.fd = OpenLockFile(m.path, created, error);
    if (!m.fd) break;
    // An existing marker nobody holds was left by a process that died.
    const bool leftOver =
        !created && platform::TryLockRange(m.fd.get(), kMarkStart, kMarkLength, platform::LockKind::Exclusive) == 0;
    // Shared from here on; refused while a clean stop removes the marker.
    if (platform::TryLockRange(m.fd.get(), kMarkStart, kMarkLength, platform::LockKind::Shared) == 0 &&
        StillNamed(m)) {
      m.state = leftOver ? MarkState::kLeftOver : MarkState::kSound;
      return;
    }
  }
  m.fd.reset();
  m.state = MarkState::kUnmarked;
  LogLine("The marker " + m.path + " cannot be kept; a crash while writing there would not be noticed");
}

// The rules kzcheck --lenient finds broken in the handle's area, read
// under the area's locks; nullopt when the check could not run.
std::optional<kzcheck::Report> CheckArea(Handle& h) {
  AreaState& a = h.Area();
  AreaHold hold(h);
  if (!hold) return std::nullopt;
  std::optional<LockGuard> texts, members;
  if (a.msg.IsOpen()) texts.emplace(a.msg);
  if (a.mbr.IsOpen()) members.emplace(a.mbr);
  const bool mail = h.AreaName() == "MAIL";
  kzcheck::AreaFiles files;
  files.name = std::string(h.AreaName());
  files.hdr = a.hdr.Path();
  files.msg = a.msg.IsOpen() ? a.msg.Path() : ResolveExisting(SiblingPath(a.hdr.Path(), ".MSG")).value_or("");
  files.mbr = a.mbr.IsOpen() ? a.mbr.Path()
                             : ResolveExisting(SiblingPath(a.hdr.Path(), mail ? ".MBR" : ".WMB")).value_or("");
  kzcheck::Options options;
  options.lenient = true;
  try {
    return kzcheck::CheckArea(files, options);
  } catch (...) {
    return std::nullopt;
  }
}

Marker& MarkerOf(const RecordFile& hdr, const FileIdentity& id) {
  for (Marker& m : Markers())
    if (m.area == id) return m;
  Marker& m = Markers().emplace_back();
  m.area = id;
  m.path = SiblingPath(hdr.Path(), ".RUN");
  Take(m);
  return m;
}

}  // namespace

bool AreaWritable(Handle& h) {
  RequireEngineLock("AreaWritable");
  FileIdentity id;
  if (!h.Area().hdr.IsOpen() || !h.Area().hdr.Identity(id)) return true;
  MarkState state = MarkerOf(h.Area().hdr, id).state;
  if (state == MarkState::kSound || state == MarkState::kUnmarked) return true;

  const std::string area(h.AreaName());
  const std::optional<kzcheck::Report> report = CheckArea(h);
  if (report && report->empty()) {
    state = MarkState::kSound;
  } else if (report && RepairSubboardBesideOwnHandles(h, nullptr)) {
    LogLine("Area " + area + " was left by a process that did not stop cleanly, with " +
            std::to_string(report->size()) + " broken rules (" + kzcheck::Format(report->front()) +
            "); it was repaired");
    state = MarkState::kSound;
  }
  // Found again by identity: the repair reopened the files.
  Marker& m = MarkerOf(h.Area().hdr, id);
  if (state == MarkState::kSound) {
    m.state = state;
    return true;
  }
  m.state = MarkState::kAwaitsRepair;
  if (!m.refusalLogged) {
    m.refusalLogged = true;
    LogLine("Area " + area + " was left by a process that did not stop cleanly and " +
            (report ? "fails its check (" + kzcheck::Format(report->front()) + ")" : std::string("cannot be checked")) +
            "; another process has its files open, so nothing is posted there until it is repaired");
  }
  RecordIoFailure(kErrSharingViolation);
  return false;
}

void ReleaseAreaMarkers() {
  for (Marker& m : Markers()) {
    if (!m.fd || m.state != MarkState::kSound) continue;
    // Removed only when no other process holds it; a marker whose area
    // awaits a repair stays for the next process to check.
    if (platform::TryLockRange(m.fd.get(), kMarkStart, kMarkLength, platform::LockKind::Exclusive) == 0 &&
        StillNamed(m))
      platform::RemoveFile(m.path);
  }
  std::vector<Marker>().swap(Markers());
}

}  // namespace lark::kz
