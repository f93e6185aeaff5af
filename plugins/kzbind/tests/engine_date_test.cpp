// The engine's day count and weekdays.
#include <gtest/gtest.h>

#include "kzbind/engine_date.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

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
  EXPECT_EQ(EngineDateDiff({100, 1, 1}, {87, 1, 1}), 4748);
}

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
  EXPECT_EQ(EngineWeekdayName({100, 1, 1}), "Saturday");
  EXPECT_EQ(EngineWeekdayName({86, 6, 15}), "Error");
}

}  // namespace
}  // namespace kzbind_test
