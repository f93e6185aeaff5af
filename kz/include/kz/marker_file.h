// The one mechanism under the engine's area markers: NAME.RUN, which every
// process writing an area holds shared (area_marker.h), and NAME.FIX,
// which a repair holds exclusively (repair_marker.h). A marker is a small
// file beside NAME.HDR (mode 0660, a regular file, never reached through a
// symbolic link) whose first byte carries a byte-range lock.
//
// A marker counts only while its path names the file whose lock is held:
// a take checks that after its lock, and one that finds the marker removed
// or replaced between its open and its lock opens it again (a few times);
// a removal takes the lock exclusively and checks the name again before it
// unlinks, so no holder ever locks a marker that is gone or removes one
// another holder made later. What fails (a marker that cannot be made,
// opened, locked, checked, flushed or removed) is reported with its
// reason; each marker module refuses the area then, so nothing recurses.
//
// Marker faults are also noted process-wide by path, with the marker's
// state on disk (NoteMarkerFault), so that a fault is logged once and a
// repair that cannot keep its marker is not run again for every request:
// it is tried again once the marker changes, or a minute later. Used under
// the engine lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace lark::kz {

enum class MarkerTake {
  kTaken,    // locked, and the path names the locked file
  kRefused,  // another holder's lock refuses this one
  kFailed,   // cannot be made, opened, locked, checked or flushed
};

enum class MarkerLook {
  kNone,        // nothing is at the path
  kUnheld,      // a marker that nobody holds
  kHeld,        // a marker that a holder locks exclusively now
  kUnreadable,  // something is at the path that cannot be opened and locked as a marker
};

enum class MarkerRemoval {
  kRemoved,
  kKept,    // another holder still holds it, or the path names another file now
  kFailed,  // the name could not be removed (or checked)
};

// `path` with the extension of its final component replaced by
// `extension` (".RUN" and ".FIX" beside NAME.HDR).
std::string SiblingPath(const std::string& path, std::string_view extension);

// What is at `path` now, changing nothing. `reason`, when given, receives
// why a marker is kUnreadable.
MarkerLook LookAtMarker(const std::string& path, std::string* reason = nullptr);

// One holder of one marker (not copyable; the lock goes with the object).
class MarkerFile {
 public:
  MarkerFile() = default;
  MarkerFile(const MarkerFile&) = delete;
  MarkerFile& operator=(const MarkerFile&) = delete;
  MarkerFile(MarkerFile&&) = default;
  MarkerFile& operator=(MarkerFile&&) = default;

  // Opens `path` (made when missing), locks its first byte as `kind` and
  // checks that the path still names the locked file. A shared take that
  // an exclusive holder refuses (one removing the marker, or a take
  // probing it) tries again; an exclusive take refused by a holder of the
  // named file answers kRefused. Replaces what this object held.
  MarkerTake Take(const std::string& path, platform::LockKind kind);
  // Flushes a marker this take made to disk, with its folder entry.
  bool SyncMade();
  // Removes the held marker, as described above; the lock stays held.
  MarkerRemoval Remove();
  // Gives up the lock and the descriptor; the file stays.
  void Release();

  bool Held() const { return static_cast<bool>(fd_); }
  // The held marker's descriptor (-1 for none), for the locks and bytes a
  // marker module keeps in it beside the first byte's.
  int Descriptor() const { return fd_.get(); }
  const std::string& Path() const { return path_; }
  // This take made the file.
  bool Made() const { return made_; }
  // Nobody held the marker when this take locked it (with !Made(): a
  // marker left behind).
  bool WasUnheld() const { return unheld_; }
  // Why the last take, flush or removal failed.
  const std::string& Reason() const { return reason_; }

 private:
  bool StillNamed() const;
  MarkerTake Fail(std::string reason);

  std::string path_;
  platform::UniqueFd fd_;
  bool made_ = false;
  bool unheld_ = false;
  std::string reason_;
};

// The process's note of a marker fault at `path`: true when it is new (the
// marker changed since the last note, or none was made), so the caller
// logs it; false when the same fault was noted already.
bool NoteMarkerFault(const std::string& path);
// True while a fault noted at `path` stands: the marker is as it was
// noted and the note is less than a minute old.
bool MarkerFaultStands(const std::string& path);
// The marker at `path` works again: its note goes.
void ClearMarkerFault(const std::string& path);
// Every note goes (the engine's unload).
void ForgetMarkerFaults();

// Tests only: called by Take between the open of a marker and its lock
// (empty: none).
using MarkerOpenedHook = std::function<void(const std::string& path)>;
void SetMarkerOpenedHookForTests(MarkerOpenedHook hook);

}  // namespace lark::kz
