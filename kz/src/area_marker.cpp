// The markers of areas being written, and the check (and repair) before
// the first write into an area a process left without stopping cleanly.
#include "kz/area_marker.h"

#include <optional>
#include <string>
#include <vector>

#include "area_writers.h"
#include "kz/dos_path.h"
#include "kz/engine_lock.h"
#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz/lasting.h"
#include "kz/maintenance.h"
#include "kz/marker_file.h"
#include "kz/message_area.h"
#include "kzcheck/kzcheck.h"

namespace lark::kz {
namespace {

enum class MarkState {
  kSound,         // ours from a clean start, or checked (and repaired)
  kLeftOver,      // left by a process that died: check before writing
  kAwaitsRepair,  // found damaged, and the repair was refused
  kUnmarked,      // not taken: taken at the next write, refused while it cannot be
};

struct Marker {
  FileIdentity area;  // the area's NAME.HDR
  std::string path;
  MarkerFile file;
  MarkState state = MarkState::kUnmarked;
  int slot = 0;  // this process's writer slot (area_writers.h), 0 for none
  bool refusalLogged = false;
};

using MarkerList = std::vector<Marker>;

// Takes the marker's shared lock; the state says whether a process that
// died had left it. A marker that cannot be taken keeps the area from
// being written (one log line while the marker stays as it is).
void Take(Marker& m, std::string_view area) {
  if (m.file.Take(m.path, platform::LockKind::Shared) == MarkerTake::kTaken) {
    // An existing marker nobody held, or a writer's slot nobody holds, was
    // left by a process that died.
    bool slotLeftOver = false;
    m.slot = ClaimWriterSlot(m.file.Descriptor(), slotLeftOver);
    if (m.slot == 0)
      LogLine("The marker " + m.path + " has no free writer slot; a crash of another writer there is noticed "
              "only once every writer has stopped");
    m.state = (m.file.WasUnheld() && !m.file.Made()) || slotLeftOver ? MarkState::kLeftOver : MarkState::kSound;
    ClearMarkerFault(m.path);
    return;
  }
  m.state = MarkState::kUnmarked;
  if (NoteMarkerFault(m.path))
    LogLine("The marker " + m.path + " cannot be taken: " + m.file.Reason() + "; nothing is written into area " +
            std::string(area) + " until it can be");
  m.file.Release();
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
  for (Marker& m : Lasting<MarkerList>())
    if (m.area == id) return m;
  Marker& m = Lasting<MarkerList>().emplace_back();
  m.area = id;
  m.path = SiblingPath(hdr.Path(), ".RUN");
  return m;
}

}  // namespace

bool AreaWritable(Handle& h) {
  RequireEngineLock("AreaWritable");
  FileIdentity id;
  if (!h.Area().hdr.IsOpen() || !h.Area().hdr.Identity(id)) return true;
  const std::string area(h.AreaName());
  Marker& marker = MarkerOf(h.Area().hdr, id);
  // Taken at the first write, and while it cannot be, at each one.
  if (marker.state == MarkState::kUnmarked) Take(marker, area);
  MarkState state = marker.state;
  if (state == MarkState::kUnmarked) {
    RecordIoFailure(kErrSharingViolation);
    return false;
  }
  // Another writer that died since the last look (maybe inside a change)
  // leaves the area as unchecked as a marker left over.
  std::optional<DeadWriters> dead;
  if (marker.file.Held()) {
    dead.emplace(marker.file.Descriptor(), marker.slot);
    if (state == MarkState::kSound && dead->Any()) state = MarkState::kLeftOver;
  }
  if (state == MarkState::kSound) return true;

  const std::optional<kzcheck::Report> report = CheckArea(h);
  if (report && report->empty()) {
    state = MarkState::kSound;
  } else if (report && RepairSubboardBesideOwnHandles(h, nullptr)) {
    LogLine("Area " + area + " was left by a process that did not stop cleanly, with " +
            std::to_string(report->size()) + " broken rules (" + kzcheck::Format(report->front()) +
            "); it was repaired");
    state = MarkState::kSound;
  }
  // Found again by identity: the repair reopened (or closed) the files.
  Marker& m = MarkerOf(h.Area().hdr, id);
  if (state == MarkState::kSound) {
    m.state = state;
    if (dead) dead->Forget();
    return true;
  }
  m.state = MarkState::kAwaitsRepair;
  if (!m.refusalLogged) {
    m.refusalLogged = true;
    LogLine("Area " + area + " was left by a process that did not stop cleanly and " +
            (report ? "fails its check (" + kzcheck::Format(report->front()) + ")" : std::string("cannot be checked")) +
            "; it cannot be repaired now (another process has its files open, or its repair marker cannot be "
            "used), so nothing is posted there until it is repaired");
  }
  RecordIoFailure(kErrSharingViolation);
  return false;
}

bool NoWriterDiedMeanwhile(Handle& h) {
  RequireEngineLock("NoWriterDiedMeanwhile");
  FileIdentity id;
  if (!h.Area().hdr.IsOpen() || !h.Area().hdr.Identity(id)) return true;
  Marker& m = MarkerOf(h.Area().hdr, id);
  if (m.state != MarkState::kSound || !m.file.Held() || !DeadWriters(m.file.Descriptor(), m.slot).Any())
    return true;
  m.state = MarkState::kLeftOver;
  LogLine("Another process writing area " + std::string(h.AreaName()) +
          " stopped without a clean stop; this write is refused and the area is checked before the next one");
  RecordIoFailure(kErrSharingViolation);
  return false;
}

void ReleaseAreaMarkers() {
  for (Marker& m : Lasting<MarkerList>()) {
    // Removed only when no other process holds it; a marker whose area
    // awaits a repair stays for the next process to check (with this
    // writer's slot marked, so that a writer that stays checks it too).
    if (!m.file.Held() || m.state != MarkState::kSound) continue;
    ReleaseWriterSlot(m.file.Descriptor(), m.slot);
    if (m.file.Remove() == MarkerRemoval::kFailed)
      LogLine("The marker " + m.path + " cannot be removed: " + m.file.Reason() +
              "; the next process checks its area before writing there");
  }
  MarkerList().swap(Lasting<MarkerList>());
  ForgetMarkerFaults();
}

}  // namespace lark::kz
