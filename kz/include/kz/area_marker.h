// The mark a writing process keeps on an area, and the check of an area
// that a process left without stopping cleanly.
//
// Before its first post, edit, kill or trim into an area, a process takes
// the area's marker NAME.RUN beside NAME.HDR (created with mode 0660 when
// missing; marker_file.h), holds a shared lock on it while the library
// stays loaded, and claims a writer slot in it (kz/src/area_writers.h). A
// marker that cannot be taken (made, opened, locked or checked) refuses
// the write, as an I/O failure of the call, with one log line while the
// marker stays as it is; the next write tries again. When the library
// unloads (a clean stop) it clears its slot and removes each marker no
// other process holds. A marker that exists while nobody holds it, or a
// slot marked by a writer that no longer holds it, was therefore left by a
// process that died (kill -9, a crash, a power loss), maybe in the middle
// of a change, also while other processes write the area: before the next
// write the area is checked as `kzcheck --lenient` checks it, under the
// area's locks; when a rule fails the area is repaired
// (RepairSubboardBesideOwnHandles) and one line is logged. When another
// process has one of its files open the repair cannot run: the write is
// refused (counted as an I/O failure of the call, so the handle's error
// counter shows it), one line is logged, and every later write into the
// area checks again until the area is found sound or repaired; the marker
// then stays behind at a clean stop, so the next process checks it too.
//
// The check runs once per process and area, and again after each writer
// that died; the markers are process-wide and used under the engine mutex.
#pragma once

#include "kz/handle.h"

namespace lark::kz {

// True when the handle's open area may be written (caller's scope): its
// marker is held and the area is sound, found so or repaired now.
bool AreaWritable(Handle& h);

// Under the area's hold, before a post, edit or kill changes it: false
// when another writer of the area died since AreaWritable looked (maybe in
// the middle of a change of its own). The write is then refused (counted
// as an I/O failure of the call) with one log line, and the next
// AreaWritable checks the area.
bool NoWriterDiedMeanwhile(Handle& h);

// The clean stop: gives up every marker this process holds, removing each
// one that no other process holds and whose area does not await a repair
// (a removal that fails is logged), and forgets the marker faults noted.
void ReleaseAreaMarkers();

}  // namespace lark::kz
