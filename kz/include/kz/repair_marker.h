// The mark of an area repair: NAME.FIX beside the area's NAME.HDR, a
// marker (marker_file.h) made before the repair opens the area's files
// and locked exclusively while it runs, removed only once the repair has
// finished with every read and write of it succeeded (and on disk, while
// syncing is on).
//
// A repair rewrites the area's indexes and links in place, so an area
// whose repair was cut short (kill -9, a power loss, a full disk) reads as
// empty or half-linked. Its marker stays behind, held by nobody, and the
// next open of the area (OpenSub) repairs it first, once. A marker held by
// another process or handle means a repair runs there: the open is
// refused until it ends. A marker that cannot be made, taken, read,
// checked or removed refuses the area: one log line names it and its
// reason, and the area stays refused (without a repair at every open)
// until the marker changes, or for a minute.
#pragma once

#include <string>

#include "kz/marker_file.h"

namespace lark::kz {

// NAME.FIX beside `hdrHost` (the host path of NAME.HDR).
std::string RepairMarkerPath(const std::string& hdrHost);

enum class RepairMark {
  kNone,        // no repair ran, or the last one finished
  kLeftOver,    // a repair was cut short: repair before reading or writing
  kRunning,     // a repair holds it now (another process or handle)
  kUnreadable,  // something is there that cannot be read as a marker
  kFaulty,      // this process could not take, check or remove it lately
};

// What the marker of the area `hdrHost` says now; nothing is changed.
// `reason`, when given, says why a marker is kUnreadable.
RepairMark FindRepairMark(const std::string& hdrHost, std::string* reason = nullptr);

// The marker held for one repair's length. Its failures are logged (once
// for one state of the marker) and noted, so that FindRepairMark answers
// kFaulty for them.
class RepairMarker {
 public:
  RepairMarker() = default;
  RepairMarker(const RepairMarker&) = delete;
  RepairMarker& operator=(const RepairMarker&) = delete;

  // Makes the marker of `hdrHost` (or takes over one left over), locks it
  // and has it on disk (while syncing is on) before the repair writes
  // anything. kRefused when a repair holds it now; kFailed when it cannot
  // be made, locked, checked or flushed: the repair must not run.
  MarkerTake Take(const std::string& hdrHost, std::string_view area);
  // The repair finished: the marker goes. False when it could not be
  // removed; the area then reads as repaired by halves, and is refused.
  bool Finish();
  // The repair did not start (its files were refused): a marker this
  // repair made goes; one left over stays for the next open (held, like
  // the marker of an unfinished repair, until this object goes).
  void Abandon();

 private:
  void NoteFault(const std::string& what);

  MarkerFile file_;
  std::string area_;
};

}  // namespace lark::kz
