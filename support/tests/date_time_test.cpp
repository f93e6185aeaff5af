// Date-times as day numbers.
#include "support/date_time.h"

#include <gtest/gtest.h>

using namespace lark;

TEST(DateTime, DayNumbersMatchTheStoredForm) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
  DateTimeParts p = DecodeDateTime(EncodeDateTime(2026, 3, 15, 10, 5, 7, 250));
  EXPECT_EQ(p.year, 2026);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.hour, 10);
  EXPECT_EQ(p.minute, 5);
  EXPECT_EQ(p.second, 7);
  EXPECT_EQ(p.millisecond, 250);
}

TEST(DateTime, NowRoundTripsThroughTheSystemClock) {
  auto now = std::chrono::system_clock::now();
  auto back = FromDateTime(ToDateTime(now));
  EXPECT_LT(std::chrono::abs(back - now), std::chrono::milliseconds(2));
}

TEST(DateTime, TimeOfDayDiffWrapsAtMidnight) {
  EXPECT_EQ(TimeOfDayDiff(EncodeDateTime(2026, 1, 1, 23), EncodeDateTime(2026, 1, 2, 1)), 7200);
  EXPECT_EQ(TimeOfDayDiff(EncodeDateTime(2026, 1, 1, 1), EncodeDateTime(2026, 1, 1, 1, 0, 30)), 30);
  // More than a day apart reads as the time-of-day difference only.
  EXPECT_EQ(TimeOfDayDiff(EncodeDateTime(2026, 1, 1, 1), EncodeDateTime(2026, 1, 3, 1, 0, 5)), 5);
}

TEST(DateTime, SplitIntoDayAndMillisecondsAndBack) {
  const DateTime d = EncodeDateTime(2026, 3, 15, 23, 59, 59, 999);
  const DayAndMs t = SplitDateTime(d);
  EXPECT_EQ(t.day, 46096);
  EXPECT_EQ(t.ms, 86399999);
  EXPECT_EQ(JoinDateTime(t.day, t.ms), d);
  // A fraction a hair below a whole day rounds up into the next day.
  const DayAndMs up = SplitDateTime(46096.9999999999);
  EXPECT_EQ(up.day, 46097);
  EXPECT_EQ(up.ms, 0);
  // Additions carry across midnight in both directions and keep exact values.
  EXPECT_EQ(AddMilliseconds(d, 1), EncodeDateTime(2026, 3, 16));
  EXPECT_EQ(AddMilliseconds(EncodeDateTime(2026, 3, 16), -1), d);
  DateTime t0 = EncodeDateTime(2026, 3, 15, 10);
  for (int i = 0; i < 1440; ++i) t0 = AddMilliseconds(t0, 60000);
  EXPECT_EQ(t0, EncodeDateTime(2026, 3, 16, 10)) << "a day of minutes without drift";
}
