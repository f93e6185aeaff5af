// The mark of an area repair: NAME.FIX beside the area's NAME.HDR, made
// (mode 0660) before the repair opens the area's files and locked
// exclusively while it runs, removed only once the repair has finished
// with every write in the file (and on disk, while syncing is on).
//
// A repair rewrites the area's indexes and links in place, so an area
// whose repair was cut short (kill -9, a power loss, a full disk) reads as
// empty or half-linked. Its marker stays behind, held by nobody, and the
// next open of the area (OpenSub) repairs it first. A marker held by
// another process or handle means a repair runs there: the open is
// refused until it ends.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace lark::kz {

// NAME.FIX beside `hdrHost` (the host path of NAME.HDR).
std::string RepairMarkerPath(const std::string& hdrHost);

enum class RepairMark {
  kNone,      // no repair ran, or the last one finished
  kLeftOver,  // a repair was cut short: repair before reading or writing
  kRunning,   // a repair holds it now (another process or handle)
};

// What the marker of the area `hdrHost` says now; nothing is changed.
RepairMark FindRepairMark(const std::string& hdrHost);

// The marker held for one repair's length.
class RepairMarker {
 public:
  RepairMarker() = default;
  ~RepairMarker() = default;
  RepairMarker(const RepairMarker&) = delete;
  RepairMarker& operator=(const RepairMarker&) = delete;

  // Makes the marker of `hdrHost` (or takes over one left over) and locks
  // it; false when a repair holds it now. A marker that cannot be made (a
  // read-only folder) is logged and lets the repair run unmarked.
  bool Take(const std::string& hdrHost);
  // The repair finished: the marker goes.
  void Finish();
  // The repair did not start (its files were refused): a marker this
  // repair made goes; one left over stays for the next open (held, like
  // the marker of an unfinished repair, until this object goes).
  void Abandon();

 private:
  void Remove();

  std::string path_;
  platform::UniqueFd fd_;
  bool leftOver_ = false;
};

}  // namespace lark::kz
