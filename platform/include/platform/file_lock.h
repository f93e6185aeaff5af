// Byte-range locks as Linux open-file-description locks. They conflict
// between open file descriptions, in one process or in two, and with the
// classic record locks of other programs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace lark::platform {

enum class LockKind { Shared, Exclusive };

// Tries once, without waiting. Answers 0 when locked, else the errno
// (EAGAIN or EACCES when another holder has the range).
int TryLockRange(int fd, int64_t start, int64_t length, LockKind kind) noexcept;

// Waits until the range is locked. Answers 0 or errno.
int LockRangeWait(int fd, int64_t start, int64_t length, LockKind kind) noexcept;

// Tries `attempts` times with `pause` between the attempts.
int LockRangeRetry(int fd, int64_t start, int64_t length, LockKind kind, int attempts,
                   std::chrono::milliseconds pause) noexcept;

int UnlockRange(int fd, int64_t start, int64_t length) noexcept;

// Classic process-owned record locks, as other programs on the same files
// take them. They conflict with the open-file-description locks above
// across processes. Only tools that play such a program use them.
int TryLockRangeClassic(int fd, int64_t start, int64_t length, LockKind kind) noexcept;
int UnlockRangeClassic(int fd, int64_t start, int64_t length) noexcept;
// The process whose classic lock would refuse `kind` on the range: its id,
// 0 when no lock conflicts, -1 when the holder is an open-file-description
// lock (which names no process) or the question failed.
int ClassicLockHolder(int fd, int64_t start, int64_t length, LockKind kind) noexcept;

// A lock on a whole open file or folder (flock). It belongs to the open
// file description, as the locks above do, and asks for no write access,
// so that a folder can be locked. Tries once, without waiting: 0, or the
// errno (EWOULDBLOCK when another open file description holds it). A lock
// already held is converted to `kind`.
int TryLockWhole(int fd, LockKind kind) noexcept;
// The processes that the system lists (/proc/locks) as holding a whole
// lock on the file or folder that `fd` is open on; empty when none does,
// or when the list cannot be read. A process whose id the system cannot
// show in this process's view (another namespace) is left out. Where no
// entry has the file's device and inode, those with its inode count (some
// file systems list another device than their files report).
std::vector<pid_t> WholeLockHolders(int fd);

// A length of 0 covers from start to the end of the file, however it grows.
inline constexpr int64_t kToEndOfFile = 0;

}  // namespace lark::platform
