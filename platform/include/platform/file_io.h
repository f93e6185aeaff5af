// Whole-file work on plain files: opening one for reading, creating a new
// name exclusively (so that two processes never get the same file), block
// reads and writes that retry interrupted calls, and removing a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace lark::platform {

// Opens an existing regular file for reading (a FIFO or a folder is
// refused, and opening never blocks). An empty descriptor when it cannot;
// *size, when given, receives the file's size.
UniqueFd OpenRegularForReading(const std::string& path, int64_t* size = nullptr);

// True when an open descriptor is a regular file that still has a name
// (it was not removed or replaced under its last one); *size, when given,
// receives its size.
bool StillNamedRegular(int fd, int64_t* size = nullptr);

// Creates `path` as a new file for writing with `mode`, never through a
// symbolic link: an empty descriptor when the name is taken (*taken set
// true; a dangling link takes a name too) or the file cannot be made.
UniqueFd CreateExclusive(const std::string& path, unsigned mode, bool* taken);

// Opens `path` for appending, creating it with `mode` when it is missing,
// never through a symbolic link and only when it is a regular file.
UniqueFd OpenForAppend(const std::string& path, unsigned mode);

// Opens the server's log file `path` for appending, creating it with mode
// 0600 when it is missing. Unlike OpenForAppend it follows a link (to where
// an operator keeps the file) and takes any kind of file; a regular file of
// this user that group or others may use loses those permissions, so that
// the log stays private to the server's user. An empty descriptor (errno
// says why) when it cannot.
UniqueFd OpenLogFile(const std::string& path);

// After one of the openings above failed: true when errno names a hold
// that another program can let go of (a lease on the file, a program
// running from it), so that a later try may succeed; false for a folder, a
// missing or forbidden path and anything that is not a regular file.
bool OpenMayPassLater() noexcept;

// Opens `path` for writing, emptied: created when missing, never through a
// symbolic link, a regular file only, and left with exactly `mode`.
UniqueFd CreateEmptied(const std::string& path, unsigned mode);

// Empties `path` when it is an existing regular file (never through a
// symbolic link), leaving it with exactly `mode`; true when it was emptied.
bool EmptyExisting(const std::string& path, unsigned mode);

// Reads up to `size` bytes: the count, 0 at the end of the file, -1 on a
// failure.
long ReadSome(int fd, char* buf, std::size_t size);

// Writes every byte; false on a failure or a write that stops short
// (errno says why; EIO for a write that took nothing).
bool WriteAll(int fd, std::string_view bytes);

// Removes a file (not a folder); false when nothing was removed.
bool RemoveFile(const std::string& path);

// Cuts (or extends with zeros) an open file to `size` bytes: 0, or the
// system's error number.
int TruncateFile(int fd, int64_t size);

// Flushes an open file, then the folder holding `path` (its name), to
// disk: false when either fails.
bool SyncFileAndFolder(int fd, const std::string& path);

// Gives an open file exactly `mode` (the umask aside); false on a failure.
bool SetFileMode(int fd, unsigned mode);

// Renames `from` to `to` only while nothing (not even a dangling link) is
// at `to`: false with *taken set when something is; false when the rename
// fails otherwise (errno says why). On a file system without a renaming
// that refuses to replace, RenameByLink does it.
bool RenameToNewName(const std::string& from, const std::string& to, bool* taken);
// The same by a hard link at `to` and the removal of `from`: when `from`
// cannot be removed, the link goes again and the answer is false (errno
// says why the removal failed).
bool RenameByLink(const std::string& from, const std::string& to, bool* taken);

// True when anything (a file, a folder, ...) is at `path`, links followed;
// an empty path is false without asking the system.
bool FileExists(const std::string& path);

// Reads up to `size` bytes at `offset` without moving the file position:
// the count, 0 at the end of the file, -1 on a failure.
long ReadAt(int fd, char* buf, std::size_t size, int64_t offset);

// Writes all of `bytes` at `offset` without moving the file position;
// false when the system refused a part of them.
bool WriteAt(int fd, std::string_view bytes, int64_t offset);

// What tells one state of a file from another: its identity, size and
// last-write time in nanoseconds.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t writeTimeNs = 0;
  bool folder = false;
  bool regular = false;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `path` (links followed); nullopt when it does not exist.
std::optional<FileStamp> StampOf(const std::string& path);

}  // namespace lark::platform
