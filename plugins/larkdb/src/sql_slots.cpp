// The SQL semaphore and the library's stop flag.
#include "larkdb/sql_slots.h"

#include <atomic>
#include <semaphore>

namespace lark::larkdb {
namespace {

using Semaphore = std::counting_semaphore<kSqlSlots>;

// How often a waiting statement looks at the stop flag.
constexpr std::chrono::milliseconds kStopCheck{50};

// Stays null until CreateSqlSemaphore; with no semaphore, SqlSlot leaves its outcome unchanged and
// holds nothing.
std::atomic<Semaphore*> g_semaphore{nullptr};
std::atomic<bool> g_stopping{false};
// The total wait per statement, 120000 ms unless changed through SqlSlotWait.
std::chrono::milliseconds g_wait{120000};

}  // namespace

void CreateSqlSemaphore() {
  // Creates the semaphore only when none exists, so repeated calls keep the first one.
  if (!g_semaphore.load()) g_semaphore.store(new Semaphore(kSqlSlots));
}

void CloseSqlSemaphore() { delete g_semaphore.exchange(nullptr); }

std::chrono::milliseconds& SqlSlotWait() { return g_wait; }

void SetLibraryStopping(bool stopping) noexcept { g_stopping.store(stopping); }

bool LibraryStopping() noexcept { return g_stopping.load(); }

// Checks the stop flag, then waits at most kStopCheck for a slot, and repeats until g_wait has
// passed. A 120000 ms wait thus looks at the flag up to about 2400 times. The outcome is kHeld,
// kStopping or kTimedOut.
SqlSlot::SqlSlot() {
  Semaphore* s = g_semaphore.load();
  if (!s) return;
  const auto deadline = std::chrono::steady_clock::now() + g_wait;
  for (;;) {
    if (LibraryStopping()) {
      outcome_ = SqlSlotOutcome::kStopping;
      return;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      outcome_ = SqlSlotOutcome::kTimedOut;
      return;
    }
    if (s->try_acquire_for(std::min<std::chrono::steady_clock::duration>(left, kStopCheck))) {
      outcome_ = SqlSlotOutcome::kHeld;
      return;
    }
  }
}

SqlSlot::~SqlSlot() {
  // Gives a slot back only if one was held and the semaphore still exists.
  if (!Held()) return;
  if (Semaphore* s = g_semaphore.load()) s->release();
}

}  // namespace lark::larkdb
