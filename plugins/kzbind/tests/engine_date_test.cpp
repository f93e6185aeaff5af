// The engine's day count and weekdays.
#include <gtest/gtest.h>

#include "kzbind/engine_date.h"
#include "pluginlib/local_clock.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

// Day 1 is 87-1-1. 88-2-29 is 365 + 31 + 29 = 425. 100-1-1 is 13 years of 365 days plus the leap
// days of 88, 92 and 96, which is 4748, plus 1. Dates before 87 count 0.
TEST(EngineDates, DayCountFromTheFirstOfJanuary1987) {
  struct Case {
    EngineDate date;
    int32_t count;
  } cases[] = {
      {{87, 1, 1}, 1},     {{88, 2, 29}, 425}, {{88, 3, 1}, 426}, {{100, 1, 1}, 4749},
      {{86, 12, 31}, 0},   {{0, 0, 0}, 0},
      // Out-of-range months and days count as 1.
      {{87, 0, 0}, 1},     {{87, 13, 32}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.date.year) << "-" << int(c.date.month) << "-" << int(c.date.day));
    EXPECT_EQ(EngineDayCount(c.date), c.count);
  }
  // The difference of the two counts: 4749 - 1.
  EXPECT_EQ(EngineDateDiff({100, 1, 1}, {87, 1, 1}), 4748);
}

// A zero date keeps month 0. Month 13 and day 0 are each set to 1 while the year stays.
TEST(EngineDates, NormalisingLeavesNoDateAlone) {
  EngineDate none{0, 0, 0};
  NormalizeEngineDate(none);
  EXPECT_EQ(none.month, 0);
  EngineDate odd{124, 13, 0};
  NormalizeEngineDate(odd);
  EXPECT_EQ(odd.year, 124);
  EXPECT_EQ(odd.month, 1);
  EXPECT_EQ(odd.day, 1);
}

TEST(EngineDates, WeekdaysStartOnThursdayAndAreAnErrorBefore1987) {
  EXPECT_EQ(EngineWeekdayName({87, 1, 1}), "Thursday");
  EXPECT_EQ(EngineWeekdayName({87, 1, 4}), "Sunday");
  // 100-1-1 is 4748 days after a Thursday. 4748 mod 7 is 2, giving Saturday.
  EXPECT_EQ(EngineWeekdayName({100, 1, 1}), "Saturday");
  EXPECT_EQ(EngineWeekdayName({86, 6, 15}), "Error");
}

TEST(EngineDates, TodayAndTheTimeComeFromTheLocalClock) {
  struct Case {
    lark::plugin::LocalDateTime now;
    EngineDate today;
    EngineTime time;
  } cases[] = {
      {{2000, 1, 1, 0, 0, 0}, {100, 1, 1}, {0, 0}},
      {{2156, 6, 15, 23, 59, 59}, {0, 6, 15}, {23, 59}},
      {{1987, 1, 1, 13, 7, 9}, {87, 1, 1}, {13, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now.year);
    lark::plugin::ManualLocalClock clock(c.now);
    lark::plugin::SetLocalClock(&clock);
    const EngineDate today = EngineToday();
    const EngineTime time = EngineNowTime();
    // Both values are read and the manual clock is unset before any check, so no later test runs
    // on it.
    lark::plugin::SetLocalClock(nullptr);
    EXPECT_EQ(today.year, c.today.year);
    EXPECT_EQ(today.month, c.today.month);
    EXPECT_EQ(today.day, c.today.day);
    EXPECT_EQ(time.hour, c.time.hour);
    EXPECT_EQ(time.minute, c.time.minute);
  }
}

}  // namespace
}  // namespace kzbind_test
