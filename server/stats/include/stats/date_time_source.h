// Where the statistics take "now" from: the local date-time of the system,
// or one that a test sets and moves. (Timers and time-outs keep the loop's
// monotonic platform::Clock; the statistics need the wall clock because
// their buckets are stored as date-times.)
#pragma once

#include <atomic>
#include <cstdint>

#include "support/date_time.h"

namespace lark::stats {

class DateTimeSource {
 public:
  virtual ~DateTimeSource() = default;
  virtual DateTime Now() const = 0;
};

// The local date-time of the system clock.
class SystemDateTime final : public DateTimeSource {
 public:
  DateTime Now() const override { return DateTimeNow(); }
  static const SystemDateTime& Instance() {
    static const SystemDateTime clock;
    return clock;
  }
};

// A date-time that moves only when told to; safe to set from one thread
// and read from another.
class ManualDateTime final : public DateTimeSource {
 public:
  explicit ManualDateTime(DateTime start = 0) : now_(start) {}
  DateTime Now() const override { return now_.load(); }
  void Set(DateTime d) { now_.store(d); }
  // Moves on by whole milliseconds.
  void AdvanceMs(int64_t ms) { now_.store(AddMilliseconds(now_.load(), ms)); }

 private:
  std::atomic<DateTime> now_;
};

}  // namespace lark::stats
