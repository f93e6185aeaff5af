// The mark of an area repair in progress, and the look at it before an
// area is opened.
#include "kz/repair_marker.h"

#include "kz/io_state.h"

namespace lark::kz {

std::string RepairMarkerPath(const std::string& hdrHost) { return SiblingPath(hdrHost, ".FIX"); }

RepairMark FindRepairMark(const std::string& hdrHost, std::string* reason) {
  const std::string path = RepairMarkerPath(hdrHost);
  switch (LookAtMarker(path, reason)) {
    case MarkerLook::kNone:
      return RepairMark::kNone;
    case MarkerLook::kHeld:
      return RepairMark::kRunning;
    case MarkerLook::kUnreadable:
      return RepairMark::kUnreadable;
    case MarkerLook::kUnheld:
      break;
  }
  return MarkerFaultStands(path) ? RepairMark::kFaulty : RepairMark::kLeftOver;
}

void RepairMarker::NoteFault(const std::string& what) {
  if (NoteMarkerFault(file_.Path()))
    LogLine("The repair marker " + file_.Path() + " " + what + ": " + file_.Reason() + "; area " + area_ +
            " is refused until it can be");
}

MarkerTake RepairMarker::Take(const std::string& hdrHost, std::string_view area) {
  area_ = std::string(area);
  const MarkerTake taken = file_.Take(RepairMarkerPath(hdrHost), platform::LockKind::Exclusive);
  if (taken == MarkerTake::kFailed) {
    NoteFault("cannot be taken");
    return taken;
  }
  if (taken == MarkerTake::kTaken && SyncEnabled() && !file_.SyncMade()) {
    NoteFault("cannot be kept");
    // Made by this take and nowhere on disk for sure: it goes again.
    file_.Remove();
    file_.Release();
    return MarkerTake::kFailed;
  }
  return taken;
}

bool RepairMarker::Finish() {
  if (!file_.Held()) return false;
  if (file_.Remove() != MarkerRemoval::kRemoved) {
    NoteFault("cannot be removed");
    return false;
  }
  ClearMarkerFault(file_.Path());
  file_.Release();
  return true;
}

void RepairMarker::Abandon() {
  // One left over stays, held until this object goes.
  if (!file_.Held() || !file_.Made()) return;
  if (file_.Remove() == MarkerRemoval::kFailed) NoteFault("cannot be removed");
  file_.Release();
}

}  // namespace lark::kz
