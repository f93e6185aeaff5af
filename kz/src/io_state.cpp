// Process-wide I/O counter, last error, locking switch, pause and log sink.
#include "kz/io_state.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <atomic>
#include <string>
#include <thread>

#include "support/board_sync.h"

namespace lark::kz {
namespace {

// Callers note this count before a run of reads or writes and treat any change afterwards as a
// failure inside that run.
std::atomic<int32_t> g_counter{0};
std::atomic<int32_t> g_lastError{0};
std::atomic<int32_t> g_writeFailures{0};
std::atomic<int32_t> g_readFailures{0};
std::atomic<bool> g_locking{true};
Sleeper g_sleeper;
LogSink g_sink;
int g_sync = -1;  // -1 not yet read from the environment

}  // namespace

// Permission errors become kErrAccess and would-block or deadlock become kErrLockViolation; any
// other errno passes through unchanged.
int MapErrno(int err) noexcept {
  switch (err) {
    case EACCES:
    case EPERM:
      return kErrAccess;
    case EAGAIN:
    case EDEADLK:
      return kErrLockViolation;
    default:
      return err;
  }
}

int32_t IoErrorCount() noexcept { return g_counter.load(std::memory_order_relaxed); }
int32_t LastIoError() noexcept { return g_lastError.load(std::memory_order_relaxed); }
void SetLastIoError(int32_t code) noexcept { g_lastError.store(code, std::memory_order_relaxed); }

void CountIoAttempt() noexcept {
  // The counter only grows; it wraps like the 32-bit original.
  g_counter.store(static_cast<int32_t>(static_cast<uint32_t>(IoErrorCount()) + 1u),
                  std::memory_order_relaxed);
}

void RecordIoFailure(int32_t code) noexcept {
  SetLastIoError(code);
  CountIoAttempt();
}

int32_t WriteFailureCount() noexcept { return g_writeFailures.load(std::memory_order_relaxed); }
void CountWriteFailure() noexcept { g_writeFailures.fetch_add(1, std::memory_order_relaxed); }
int32_t ReadFailureCount() noexcept { return g_readFailures.load(std::memory_order_relaxed); }
void CountReadFailure() noexcept { g_readFailures.fetch_add(1, std::memory_order_relaxed); }

bool LockingEnabled() noexcept { return g_locking.load(std::memory_order_relaxed); }
void SetLocking(bool on) noexcept { g_locking.store(on, std::memory_order_relaxed); }

// Ticks run at 18 per second, with integer division: 9 ticks give 500 ms and 1 tick gives 55 ms.
// An installed sleeper receives the milliseconds in place of a real sleep.
void PauseTicks(int ticks) {
  int ms = ticks * 1000 / 18;
  if (g_sleeper) {
    g_sleeper(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetSleeper(Sleeper sleeper) { g_sleeper = std::move(sleeper); }

// Without a sink, the line goes to stderr with a newline appended.
void LogLine(std::string_view text) {
  if (g_sink) {
    g_sink(text);
    return;
  }
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetLogSink(LogSink sink) { g_sink = std::move(sink); }

bool SyncEnabled() noexcept {
  // The environment is read only on the first call; a SetSyncEnabled call made earlier overrides
  // it.
  if (g_sync < 0) g_sync = BoardSyncWanted() ? 1 : 0;
  return g_sync == 1;
}

void SetSyncEnabled(bool on) noexcept { g_sync = on ? 1 : 0; }

// The read and write failure counts and the sync setting are left untouched.
void ResetIoStateForTests() {
  g_counter = 0;
  g_lastError = 0;
  g_locking = true;
  g_sleeper = nullptr;
  g_sink = nullptr;
}

}  // namespace lark::kz
