// Finding out that files or folders may have changed without asking the
// file system for each one: one inotify descriptor watches the entries of
// the paths added to it (every component of the path as written and of its
// real path, in the folder that holds it), and Poll() drains what waits
// without blocking, one read when nothing changed.
//
// Generation() counts what Poll() saw: an event for a watched entry (made,
// removed, renamed, written, its attributes changed; names compared without
// regard to ASCII case), a watched folder that went away, or lost events. A reader that wants to keep something it read
// from a watched path:
//   1. Add(path) (the watch must stand before the read),
//   2. g = Generation(), then read,
//   3. later, after a Poll(): the read still holds while Covers(path) and
//      Generation() == g.
// When a watched folder goes away every watch is dropped (Covers() is false
// for every path) until the paths are added again. Without inotify nothing
// is ever covered and readers check the files themselves.
//
// Thread-safe: Poll() on one thread, Add(), Covers() and Generation() on
// any.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace lark::platform {

class PathWatch {
 public:
  PathWatch();
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // What a path names: a file whose content is read (its writes count as
  // changes), or a folder (only its entry and those on the way count).
  enum class What { kFile, kFolder };
  // Watches the entries of a path's components (written and real; a
  // relative path is taken from the current folder). Adding a covered path
  // again watches its real path anew when that changed. False when some
  // watch could not be set (the path is then not covered), for a path with
  // "..", or beyond the cap of watched paths.
  bool Add(std::string_view path, What what = What::kFile);
  // True when Add(path) succeeded and no watch was dropped since.
  bool Covers(std::string_view path) const;
  // Drains the waiting events without blocking.
  void Poll();
  // The inotify descriptor (readable when events wait), -1 without one.
  int Fd() const noexcept;
  uint64_t Generation() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lark::platform
