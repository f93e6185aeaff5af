// The page cache's sweeper thread.
#include "larkdb/cache_sweeper.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "larkdb/page_cache.h"
#include "larkdb/sql_slots.h"
#include "larkdb/view_tables.h"
#include "platform/threads.h"
#include "pluginlib/engine_binding.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

// Copied into the thread when it starts, so a change made here takes effect only at the next
// StartCacheSweeper.
SweeperTuning g_sweeperTuning;
std::mutex g_wakeLock;
std::condition_variable g_wake;
platform::Thread g_thread;
std::atomic<bool> g_running{false};

// Sleeps one tick; false when the library stops.
bool Nap(std::chrono::milliseconds tick) {
  // LibraryStopping is set under this same lock before the notify, so the flag cannot change
  // between the predicate test and the wait, and a stop is never missed.
  std::unique_lock lock(g_wakeLock);
  return !g_wake.wait_for(lock, tick, [] { return LibraryStopping(); });
}

void Sweep(SweeperTuning tuning) {
  {
    plugin::ScopedSessionSlot session(1);
    if (session) {
      plugin::Cursor cursor(kCacheTable, false, kViewDatabase);
      if (cursor.OpenStatus() == dbe::kOk) {
        // The ticks counter counts naps that did not end in a stop. With ticksPerRow 5, one row is
        // swept after naps 5, 10, 15 and so on. The loop ends on the first nap that sees the
        // library stopping.
        for (int ticks = 1; Nap(tuning.tick); ++ticks) {
          if (ticks % tuning.ticksPerRow == 0) SweepOneRow(cursor);
        }
      }
    }
  }
  // Runs after the inner scope has closed the cursor and released the session slot. It runs even
  // when no slot was found or the table did not open.
  plugin::EngineThreadDone();
  g_running.store(false);
}

}  // namespace

SweeperTuning& SweeperSettings() { return g_sweeperTuning; }

void StartCacheSweeper() {
  ReadCacheMaxRows();
  // ReadCacheMaxRows runs on every call, but a thread that is still joinable is not started a
  // second time.
  if (g_thread.joinable()) return;
  g_running.store(true);
  g_thread = platform::Thread::Start([tuning = g_sweeperTuning] { Sweep(tuning); });
  // If the thread did not start, the running flag is taken back so that CacheSweeperRunning
  // reports false.
  if (!g_thread.joinable()) g_running.store(false);
}

void StopCacheSweeper() {
  {
    std::lock_guard lock(g_wakeLock);
    SetLibraryStopping(true);
  }
  g_wake.notify_all();
  g_thread.join();
}

bool CacheSweeperRunning() { return g_running.load(); }

}  // namespace lark::larkdb
