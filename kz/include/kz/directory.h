// File directories on a client handle: opening and closing a directory's
// NAME.KZ2 and NAME.EDF, the `DirHeader` copy in the handle's public block,
// reading, writing and finding file records, where a file lives, the
// download counter, adding and removing files with their long
// descriptions, and `ChangeDir`.
//
// Every function runs inside a call scope of its own (call_scope.h), so the
// record counts of both files come from their current sizes at the start
// of each call. Walks of the name tree and of the date list are bounded: a
// walk that spends its budget, meets a record twice, follows a link outside
// 1..record count or reaches a free record is damage, counted as one I/O
// failure of the call, and the call then writes nothing.
//
// Disk file names (from callers and from records) are opened, looked at or
// deleted only when they pass the plain-name check (lark/file_name_rule.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kz/area_list.h"
#include "kz/dir_format.h"
#include "kz/handle.h"
#include "lark/kz_msg_buffer.h"

namespace lark::kz {

using DirRecSpan = std::span<uint8_t, kDirRecordSize>;
using ConstDirRecSpan = std::span<const uint8_t, kDirRecordSize>;
using ConstListRecSpan = std::span<const uint8_t, kListRecordSize>;

inline constexpr int32_t kDirLockHint = 15;

// Opens the directory a list record names. Closes the handle's directory
// first. The record must be in use, its name usable as a file name
// (IsUsableAreaName) and its data path translatable; then NAME.KZ2
// (256/268, never created) is opened and its `DirHeader` read into the
// handle. With `descriptions`, NAME.EDF (256/140) is opened, or created
// (user header 128, no records) only when it does not exist; an existing
// one that cannot be opened fails the open and stays as it is. On success
// the handle's directory name, data path and drive number (of the list
// record's files path) are set and the directory's RAM entry is refreshed
// from the header. False (directory closed) otherwise.
bool OpenDir(Handle& h, ConstListRecSpan listRecord, bool descriptions);
// The same for the list record found by name in list 2 (exact, prefix,
// substring); false when there is none.
bool OpenDirByName(Handle& h, std::string_view name, bool descriptions);
// Closes NAME.KZ2 and NAME.EDF and empties the directory name, data path
// and drive number.
void CloseDir(Handle& h);
// The handle's `DirHeader` copy (256 bytes in the public block).
uint8_t* DirHeaderPtr(Handle& h);
// The directory's name as the handle holds it (empty when none is open).
std::string DirName(Handle& h);

// One file record, without locking. Record numbers outside 1..record count
// (or no open directory) are refused with the buffer (and every file)
// unchanged and one I/O failure counted. True when read or written.
bool ReadDir(Handle& h, DirRecSpan out, int32_t record);
bool WriteDir(Handle& h, ConstDirRecSpan rec, int32_t record);

// Exact, case-sensitive search of the name tree for `name` cut to 12
// characters: the record number (the record copied into `out`), or 0 with
// `out` zeroed.
int32_t Dsearch(Handle& h, std::string_view name, DirRecSpan out);

// The folder (DOS form) where the record's file lives: its alternate path
// (with "\" added unless it ends in ":" or "\") when byte 219 is 1 and that
// folder holds at least one regular file, else the directory's files path
// from the `DirHeader` copy.
std::string FilePath(Handle& h, ConstDirRecSpan rec);

// Record counts of NAME.KZ2 and NAME.EDF, free records included; 0 when
// the file is not open.
int32_t DirRecs(Handle& h);
int32_t DescRecs(Handle& h);

// Under the lock of NAME.KZ2 (hint 15): rereads the record, adds 1 to its
// download count and writes it; the buffer receives the updated record. A
// free record, a record number outside 1..count or a refused lock change
// nothing (the buffer stays as it was).
void UpdateFileCount(Handle& h, DirRecSpan rec, int32_t record);

// Adds or updates the file `rec` names, under the lock of NAME.KZ2. A name
// that fails the plain-name check changes nothing. An existing name keeps
// everything but its short description, size, missing flag and (when
// `description` is given and NAME.EDF is open) its long description: one
// with lines is written before the old chain is freed, one without lines
// clears it. A new name is inserted into the tree and the date list (its
// places found before anything is allocated or written), with its size
// and missing flag from the disk and no description link but the one
// stored here; the `DirHeader` copy is reread.
void NewFile(Handle& h, ConstDirRecSpan rec, const KzMsgBuffer* description);

// Removes the file `name` (cut to 12) under the lock of NAME.KZ2: the
// record found in the tree leaves the tree and, reached by a walk from the
// head, the date list (a record the walk does not meet is left out of that
// step; the link onward from a record it meets must be sound, since the
// record's successor is linked to its predecessor), is freed, its description chain is freed (under the lock of
// NAME.EDF) and the `DirHeader` copy is reread. Then, when `deleteFile` is
// set and the name passes the plain-name check, the file is deleted from
// where it lives. A name not in the tree changes nothing.
void KillFile(Handle& h, std::string_view name, bool deleteFile);

// Appends the lines of the description starting at `first` when
// 0 < first <= NAME.EDF's record count.
void GetDescription(Handle& h, int32_t first, KzMsgBuffer& msg);
// True when `pattern` occurs in a line of the record's long description
// (lines unpacked and upper-cased; the pattern as given).
bool SearchDescription(Handle& h, ConstDirRecSpan rec, std::string_view pattern);

// Writes bytes 12..255 of the handle's `DirHeader` under the lock of
// NAME.KZ2, keeping the tree header the file holds (which the handle's copy
// then takes), and copies the header's fields into the directory's list
// record and RAM entry under the lock of FILEDIR.KZ2.
void ChangeDir(Handle& h);

// --- shared with the file-library side and the tests --------------------

// The host path of a DOS folder (as FilePath answers it) plus a file name,
// resolved without regard to case; nullopt when the name is not plain, the
// folder cannot be translated or the file does not exist.
std::optional<std::string> ExistingFileHost(std::string_view dosFolder, std::string_view name);

}  // namespace lark::kz
