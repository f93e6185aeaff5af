// The writers' slots of an area's marker NAME.RUN (area_marker.cpp).
//
// Byte 0 of the marker is locked shared by every process that writes the
// area. Bytes 1 to kWriterSlots are one slot each: a writer claims a free
// slot when it takes the marker, holds the slot's byte locked exclusively
// for as long as it keeps the marker, and the byte reads 1 from its claim
// until its clean stop sets it back to 0. A byte that reads 1 while nobody
// holds its lock therefore belongs to a writer that died, maybe in the
// middle of a post, edit or kill: the area is checked (and repaired) before
// the next write into it, also while other writers keep the marker.
#pragma once

#include <vector>

namespace lark::kz {

inline constexpr int kWriterSlots = 64;

// Claims the first free slot of the marker `fd` (its lock, then the mark 1):
// 1 to kWriterSlots, or 0 when no slot is free or its mark cannot be
// written. `leftOver` tells whether the slot's mark was left by a writer
// that died.
int ClaimWriterSlot(int fd, bool& leftOver);

// A clean stop: the slot's mark goes back to 0 and its lock is given back
// (the descriptor's closing gives the lock back too).
void ReleaseWriterSlot(int fd, int slot);

// The slots, other than `own`, of writers that died. Each is held locked
// while the object lives, so that no new writer claims it before the area
// is checked; the marks stay unless Forget() clears them.
class DeadWriters {
 public:
  DeadWriters(int fd, int own);
  ~DeadWriters();
  DeadWriters(const DeadWriters&) = delete;
  DeadWriters& operator=(const DeadWriters&) = delete;

  bool Any() const noexcept { return !slots_.empty(); }
  // The area was found sound or was repaired: the marks go.
  void Forget();

 private:
  int fd_;
  std::vector<int> slots_;
};

}  // namespace lark::kz
