// Helpers the directory functions share (caller's scope: the engine lock is
// held and the handle's directory is open).
#pragma once

#include <cstdint>
#include <string>

#include "kz/directory.h"
#include "kz/le_view.h"
#include "kz/tree.h"

namespace lark::kz::dir_detail {

// The name tree's and the date list's comparisons.
const NodeCompare& NameCompare();
const NodeCompare& DateCompare();

// Counts damage met by a walk as one I/O failure, unless the walk already
// ended on a counted failure since `ioStart`.
void ReportDamage(int32_t ioStart);

// Rereads the `DirHeader` into the handle's copy.
bool ReloadDirHeader(Handle& h);

// The folder (DOS form) where a record's file lives.
std::string FileFolder(Handle& h, ConstByteView rec);

// Size div 128 and the missing flag of a record from the disk, at the
// record's location; a file not found sets missing and keeps the size.
void TakeSizeFromDisk(Handle& h, ByteView rec);

}  // namespace lark::kz::dir_detail
