// The maintenance interface: adding and deleting message areas and file
// directories (their list entries and files), and repairing a handle's
// area or directory after damage by rebuilding every derived structure
// from the records themselves.
//
// Every call runs inside a call scope of its own, under the engine mutex
// from start to end (progress callbacks included: other threads wait, so a
// callback must be short). A call made while the calling thread runs a
// progress callback answers false at once and does nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kz/area_format.h"
#include "kz/dir_format.h"
#include "kz/handle.h"
#include "kz/progress.h"

namespace lark::kz {

using ConstSubtypeSpan = std::span<const uint8_t, kSubtypeSize>;
using ConstDirHeaderSpan = std::span<const uint8_t, kDirHeaderBytes>;

// The fields of a list record (with its "\") and of a name.
inline constexpr std::size_t kListNameMax = 8;
inline constexpr std::size_t kListDataPathMax = 40;
inline constexpr std::size_t kListFilesPathMax = 38;

// Adds the message area `name` with header `subtype` whose files live in
// `dataPath` (a DOS path; "\" is appended unless it ends in ":" or "\").
// Refused, with nothing created or listed, when the name is not 1 to 8
// characters usable as a file name, the data path with its "\" exceeds 40
// characters or cannot be translated, or the name is in SUBBOARD.KZ2's
// tree already. The handle's area is closed first. Existing files must
// open with their formats (NAME.HDR 256/8332, NAME.MSG 256/140, NAME.MBR
// 128/141), else the call is refused and they stay as they are; missing
// ones are then created with 16 free records each. An existing NAME.HDR
// keeps its stored area header, which becomes the handle's and the list
// record's; a new one stores `subtype` with its counters (83..98,
// 114..117) 0. The list record (name, data path, the header's fields as
// ChangeSub copies them) enters the tree and the RAM list, and the three
// files stay open on the handle under the area's name.
bool AddSubboard(Handle& h, std::string_view name, ConstSubtypeSpan subtype, std::string_view dataPath);

// Adds the file directory `name` with header `header` in `dataPath`; its
// files path (header offset 85, "\" appended) must fit 38 characters and
// translate as well. Existing NAME.KZ2 (256/268) and NAME.EDF (256/140)
// must open with their formats; missing ones are created (NAME.KZ2 with 32
// free records, NAME.EDF with none). An existing NAME.KZ2 keeps its stored
// header; a new one stores `header` with its tree header (bytes 0..11) 0.
// The list record enters FILEDIR.KZ2's tree and the RAM list, and the
// directory stays open on the handle (with its descriptions).
bool AddDirectory(Handle& h, std::string_view name, ConstDirHeaderSpan header, std::string_view dataPath);

// Removes the entry `name` (its first 8 characters, exact) from the list's
// tree and RAM list and frees its record, after closing the handle's own
// area (directory) of that name. With `deleteFiles` the files named by the
// list record's data path and name (.HDR, .MSG, .MBR, .WMB, or .KZ2, .EDF)
// are deleted, failures ignored; a name that cannot name a file deletes
// nothing. False when the name is not listed (or its entry could not be
// unlinked).
bool DeleteSubboard(Handle& h, std::string_view name, bool deleteFiles);
bool DeleteDirectory(Handle& h, std::string_view name, bool deleteFiles);

// Repairs the handle's area (named by the handle's area name, also after
// an OpenSub that failed on a file's format): reopens its three files
// exclusively, sets their formats, rebuilds the member tree, the indexes,
// the thread, sequence and mail links, the text reference counts and the
// free chains, then reopens the area normally. False, with nothing
// changed, when the files cannot all be had exclusively (a node holds a
// lock on one, or another handle of this process has one open), another
// repair of the area runs or the area's marker NAME.FIX (repair_marker.h)
// cannot be taken. The repair holds that marker from before its exclusive
// opens until it has finished; one that did not finish (a step, a read or
// a write failed, or the marker could not be removed) answers false and
// leaves the marker and the area closed, so the area is repaired again
// when it is next opened (or refused while its marker cannot be removed);
// one refused before it started reopens the area as it was.
bool RepairSubboard(Handle& h, ProgressProc progress);
// The same repair for the engine's own check before writing into an area
// left by a process that did not stop cleanly (area_marker.h): other
// handles of this process may keep the area open meanwhile (every call
// waits for the engine mutex, and none keeps records of the files between
// its calls unchecked); another process with one of the files open, or a
// node's lock, still refuses it.
bool RepairSubboardBesideOwnHandles(Handle& h, ProgressProc progress);
// The repair OpenSub runs once for an area whose repair was cut short:
// beside the process's other handles, and the area left closed (the open
// goes on by itself). True only when it finished and its marker went.
bool RepairCutShortArea(Handle& h);

// Repairs the handle's open directory: reopens NAME.KZ2 and NAME.EDF
// exclusively (with their format checks), rebuilds the name tree and the
// date list from the records whose names pass the plain-name check (of
// two records with one name the lower stays), the free chains, and cuts
// damaged description chains; then reopens it normally. False, with
// nothing changed, when the files cannot be had exclusively or state
// another format.
bool RepairLibrary(Handle& h, ProgressProc progress);

}  // namespace lark::kz
