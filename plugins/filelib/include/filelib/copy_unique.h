// Copying a library file to a name nobody holds: downloads that copy,
// moves between directories and uploads all go through CopyFileUnique
// under one copy lock, and the name is created exclusively, so neither
// another request nor another process gets the same file.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace lark::filelib {

inline constexpr std::size_t kCopyBlock = 16384;
// Names tried: the target and up to 25 stepped ones.
inline constexpr int kCopyNames = 26;

// The plug-in's copy lock.
std::mutex& CopyLock();

// The target path with its final component upper-cased (the folders keep
// their case).
std::string UpperFinalComponent(std::string_view path);

// Steps a name: the last character of the final component before its
// extension (the last "." of the component) becomes the next letter when
// it is "A" to "Y", else "A". False, nothing changed, when the component
// has no character before its extension.
bool StepCopyName(std::string& path);

// Under the copy lock: `source` must be a regular file that opens for
// reading (and, with needNonEmpty, is not empty). `target` is upper-cased
// in its final component and tried as it stands; while the name is taken
// it is stepped, 26 names at most. The source is copied in blocks of
// kCopyBlock bytes into a temporary file "~CPnnnnn.TMP" of the target's
// folder (created exclusively, mode 0660), which takes the free name only
// once it is whole, by a rename that never replaces a file (a name taken
// meanwhile steps on). The journal FCOPY.DAT in the program folder names
// the temporary file while the copy runs. While the board syncs (as the
// engine does: support/board_sync.h) the journal's name is on disk before
// the temporary file is made, the whole copy before its rename, and the
// new name before the journal is emptied. True with `target` naming the
// copy; false when the source is unusable, no name was free or the copy
// failed (a failed read, a short write, a journal that cannot name the
// temporary file, or a flush that failed: the partial copy is removed).
bool CopyFileUnique(std::string_view source, std::string& target, bool needNonEmpty);
// The same for a caller that holds the copy lock already.
bool CopyFileUniqueLocked(std::string_view source, std::string& target, bool needNonEmpty);

// True for a name the copy gives its temporary file ("~CP" five digits ".TMP").
bool IsCopyTempName(std::string_view name);
// The most the journal holds: one path.
inline constexpr std::size_t kCopyJournalMax = 4096;
// At the plug-in's start: removes the temporary file of a copy that a
// process ending during it left (the one the journal names, when its name
// is one the copy gives), and empties the journal.
void RemoveLeftCopy();

// The block writer the copy uses (tests inject a failure); null restores
// the platform's.
using CopyWriteFn = bool (*)(int fd, std::string_view bytes);
void SetCopyWriter(CopyWriteFn fn);
// The flush of a file and its folder entry the copy uses (tests watch it
// or inject a failure); null restores the platform's.
using CopySyncFn = bool (*)(int fd, const std::string& path);
void SetCopySyncer(CopySyncFn fn);

}  // namespace lark::filelib
