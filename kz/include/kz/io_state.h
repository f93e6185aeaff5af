// Process-wide I/O state of the engine: the last I/O error, the I/O error
// counter that callers watch to stop long loops, the byte-range locking
// switch, the pause in clock ticks and the log sink that stands in for the
// record layer's message box. All of it is used under the engine mutex; the
// counter is atomic so that other threads may read it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace lark::kz {

// Error codes the retry loops test. Other errno values pass through.
inline constexpr int kErrAccess = 5;           // EACCES, EPERM
inline constexpr int kErrLockViolation = 33;   // a byte-range lock held by another
inline constexpr int kErrReadPastEnd = 100;    // short read
inline constexpr int kErrShortWrite = 101;     // short write
inline constexpr int kErrNotOpen = 103;        // a closed record file
inline constexpr int kErrNegativeSeek = 131;   // a position before the file
inline constexpr int kErrBadRecord = 1392;     // a record number or link out of range, or damage
inline constexpr int kErrSharingViolation = 32;  // files another opener keeps from being had
inline constexpr int kErrNoFreeId = 18;          // every message id a post may take is taken

// Maps an errno of read, write, open or stat to the code the loops test.
int MapErrno(int err) noexcept;

int32_t IoErrorCount() noexcept;
int32_t LastIoError() noexcept;
void SetLastIoError(int32_t code) noexcept;
// One failed attempt: the counter grows by 1.
void CountIoAttempt() noexcept;
// A failure: the last error takes `code` and the counter grows by 1.
void RecordIoFailure(int32_t code) noexcept;

// Writes (and flushes to disk) of the engine's files that failed, and
// reads that failed after their retries, counted apart from the other I/O
// failures: a repair has finished only when none failed during it, and a
// call during which a write failed counts on its handle (call_scope.h).
int32_t WriteFailureCount() noexcept;
void CountWriteFailure() noexcept;
int32_t ReadFailureCount() noexcept;
void CountReadFailure() noexcept;

// Byte-range locking on or off for the locks taken from now on.
bool LockingEnabled() noexcept;
void SetLocking(bool on) noexcept;

// Sleeps ticks x 1000 div 18 milliseconds (9 ticks = 500 ms).
void PauseTicks(int ticks);
// Replaces the sleeper (milliseconds); an empty function restores the real
// one. Tests use it to run retries instantly and to act between attempts.
using Sleeper = std::function<void(int milliseconds)>;
void SetSleeper(Sleeper sleeper);

// One line of text for the operator (stderr by default).
void LogLine(std::string_view text);
using LogSink = std::function<void(std::string_view)>;
void SetLogSink(LogSink sink);

// Flushing the operating system's buffers of a file (fdatasync) at the
// outermost unlock and after growth; off when the environment variable
// KZ_NOSYNC is "1" when first asked.
bool SyncEnabled() noexcept;
void SetSyncEnabled(bool on) noexcept;

// Back to the state after load: counter and last error 0, locking on, real
// sleeper, stderr sink. Tests only.
void ResetIoStateForTests();

}  // namespace lark::kz
