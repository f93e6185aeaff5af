// The local clock: a test clock reaches every reader, and the real one
// agrees with localtime_r under two time zones given as POSIX strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "pluginlib/day_number.h"
#include "pluginlib/local_clock.h"

using namespace lark::plugin;

namespace {

// Sets TZ for the test's life and restores what was there.
class ZoneGuard {
 public:
  // Saves the old TZ before overwriting it; tzset makes localtime_r see the new zone.
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Puts back the saved zone, or removes TZ if none was set.
  ~ZoneGuard() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Reads the clock between two equal readings of the system time.
void ExpectRealClockAgreesWithLocaltime() {
  // Up to five attempts, each taking all readings within a single second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const LocalDateTime now = LocalNow();
    const int32_t today = TodayDayNumber();
    const int32_t seconds = SecondsOfDay();
    const int32_t hour = LocalHour(), minute = LocalMinute(), second = LocalSecond();
    // If the second changed during the readings, they could disagree with `before`, so the attempt
    // is retried.
    if (std::time(nullptr) != before) continue;
    std::tm tm{};
    ASSERT_TRUE(localtime_r(&before, &tm));
    EXPECT_EQ(now.year, tm.tm_year + 1900);
    EXPECT_EQ(now.month, tm.tm_mon + 1);
    EXPECT_EQ(now.day, tm.tm_mday);
    EXPECT_EQ(today, DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    EXPECT_EQ(seconds, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    EXPECT_EQ(hour, tm.tm_hour);
    EXPECT_EQ(minute, tm.tm_min);
    EXPECT_EQ(second, tm.tm_sec);
    return;
  }
  FAIL() << "the system time kept moving";
}

}  // namespace

TEST(LocalClock, ATestClockReachesEveryReaderUntilItIsRemoved) {
  // 23:59:58 gives 86398 seconds of day.
  ManualLocalClock clock({1998, 3, 22, 23, 59, 58});
  SetLocalClock(&clock);
  EXPECT_EQ(TodayDayNumber(), DayNumber(1998, 3, 22));
  EXPECT_EQ(SecondsOfDay(), 86398);
  EXPECT_EQ(LocalHour(), 23);
  EXPECT_EQ(LocalMinute(), 59);
  EXPECT_EQ(LocalSecond(), 58);
  // Moving past midnight advances the day number by one, and the seconds start again from 0.
  clock.Set({1998, 3, 23, 0, 0, 1});
  EXPECT_EQ(TodayDayNumber(), DayNumber(1998, 3, 22) + 1);
  EXPECT_EQ(SecondsOfDay(), 1);
  // The real clock is restored while the test clock is still alive.
  SetLocalClock(nullptr);
  ExpectRealClockAgreesWithLocaltime();
}

TEST(LocalClock, TheRealClockFollowsTheTimeZone) {
  for (const char* zone : {"UTC0", "JST-9"}) {
    ZoneGuard guard(zone);
    SCOPED_TRACE(zone);
    ExpectRealClockAgreesWithLocaltime();
  }
  // The guards are destroyed in reverse order, so japan restores UTC0 and then utc restores the
  // original TZ.
  ZoneGuard utc("UTC0");
  const std::time_t t = std::time(nullptr);
  const int32_t utcHour = LocalHour();
  ZoneGuard japan("JST-9");
  // Compares only when no second has passed since the UTC reading; JST-9 is UTC + 9 hours with no
  // daylight time.
  if (std::time(nullptr) == t) {
    EXPECT_EQ(LocalHour(), (utcHour + 9) % 24);
  }
}
