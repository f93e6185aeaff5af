// Day numbers both ways, against the engine's encoding and the C library's
// calendar, and without undefined behaviour at the ends of the range.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>

#include "dbe/dates.h"
#include "pluginlib/date_format.h"
#include "pluginlib/day_number.h"

using namespace lark::plugin;

TEST(DayNumbers, KnownDays) {
  EXPECT_EQ(DayNumber(2000, 1, 1), 2451545);
  // 5 is Saturday, counting from 0 for Monday.
  EXPECT_EQ(WeekdayOf(2451545), 5);
  EXPECT_EQ(WeekdayName(WeekdayOf(2451545)), "Saturday");
  int32_t y = 0, m = 0, d = 0;
  DayNumberToDate(2451545, &y, &m, &d);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(DayNumber(1997, 3, 15), 2450523);
  // Floor modulo keeps negative day numbers in 0 to 6.
  EXPECT_EQ(WeekdayOf(-1), 6);
}

TEST(DayNumbers, EveryDayFrom1800To2199RoundTripsAndAgreesWithTheEngineAndTheCLibrary) {
  constexpr int64_t kUnixEpoch = 2440588;  // 1 January 1970
  const int64_t first = DayNumber(1800, 1, 1);
  const int64_t last = DayNumber(2199, 12, 31);
  // 146097 days make one full 400-year Gregorian cycle, so the loop covers every calendar pattern
  // once.
  ASSERT_EQ(last - first + 1, 146097);  // four hundred Gregorian years
  for (int64_t n = first; n <= last; ++n) {
    int32_t y = 0, m = 0, d = 0;
    DayNumberToDate(static_cast<int32_t>(n), &y, &m, &d);
    // UTC seconds read with gmtime_r, so the time zone cannot shift the date.
    const std::time_t seconds = static_cast<std::time_t>((n - kUnixEpoch) * 86400);
    std::tm tm{};
    ASSERT_TRUE(gmtime_r(&seconds, &tm));
    ASSERT_EQ(y, tm.tm_year + 1900) << n;
    ASSERT_EQ(m, tm.tm_mon + 1) << n;
    ASSERT_EQ(d, tm.tm_mday) << n;
    ASSERT_EQ(DayNumber(y, m, d), n);
    // tm_wday counts from Sunday as 0; adding 6 modulo 7 moves Monday to 0.
    ASSERT_EQ(WeekdayOf(n), (tm.tm_wday + 6) % 7) << n;
    dbe::Date engine;
    ASSERT_EQ(dbe::EncodeDate(m, d, y, &engine), dbe::kOk);
    ASSERT_EQ(engine.day, n);
  }
}

TEST(DayNumbers, AnyInputIsDefined) {
  int32_t y = 0, m = 0, d = 0;
  // The extremes of int32_t must round-trip, which needs the 64-bit floor arithmetic.
  for (int32_t n : {0, -1, INT32_MIN, INT32_MAX, 1721426}) {
    DayNumberToDate(n, &y, &m, &d);
    EXPECT_GE(m, 1);
    EXPECT_LE(m, 12);
    EXPECT_GE(d, 1);
    EXPECT_LE(d, 31);
    EXPECT_EQ(DayNumber(y, m, d), n);
  }
  DayNumberToDate(1721426, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 10101) << "1 January of the year 1";
  // An out-of-range day still orders after the last real day of the month.
  EXPECT_GT(DayNumber(INT32_MAX, 12, INT32_MAX), DayNumber(INT32_MAX, 12, 31));
  EXPECT_LT(DayNumber(INT32_MIN, INT32_MIN, 1), 0);
  char out[64];
  // Year -5 gives 95 for YY by floor modulo, and 30 February is still accepted.
  EXPECT_STREQ(FormatDate(2, 30, -5, "YY YYYY DOW", out, sizeof out), "95 -5 Thu");
}
