// The page cache's sweeper: a thread with its own database session and one
// cursor on LDCACHE, which examines one row every two seconds and deletes
// it when it expired (page_cache.h, SweepOneRow). It looks at the
// library's stop flag (sql_slots.h) at least once a second; the stop wakes
// it at once and joins it, after it gave its cursor and session back.
#pragma once

#include <chrono>

namespace lark::larkdb {

struct SweeperTuning {
  std::chrono::milliseconds tick{1000};  // the sleep between looks at the stop flag
  int ticksPerRow = 2;                   // ticks between two rows
};
// The settings the next StartCacheSweeper uses; tests shorten them.
SweeperTuning& SweeperSettings();

// Reads the cache's row limit and starts the sweeper (nothing when it runs
// already). A thread that cannot start, or that gets no session or cursor,
// leaves the sweeper stopped; the cache works without it.
void StartCacheSweeper();
// Sets the library's stop flag, wakes the sweeper and joins it.
void StopCacheSweeper();
// True while the sweeper's thread runs.
bool CacheSweeperRunning();

}  // namespace lark::larkdb
