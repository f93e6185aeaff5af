// The two day-number formulas, with floor division and floor modulo.
#include "pluginlib/day_number.h"

namespace lark::plugin {
namespace {

// Rounds toward minus infinity where C++ division truncates: FloorDiv(-1, 4) is 0 - 1 = -1.
constexpr int64_t FloorDiv(int64_t a, int64_t b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// The result takes the sign of b: FloorMod(-1, 7) is 6.
constexpr int64_t FloorMod(int64_t a, int64_t b) noexcept { return a - FloorDiv(a, b) * b; }

}  // namespace

int64_t DayNumber(int32_t year, int32_t month, int32_t day) noexcept {
  int64_t y = year;
  int64_t m = month;
  // January and February count as months 13 and 14 of the previous year, so a leap day falls at
  // the end of the counted year.
  if (m == 1 || m == 2) {
    y -= 1;
    m += 12;
  }
  // For 2000-01-01: y = 1999, m = 13, giving 1 + 306 + 36159 + 693960 + 1721119 = 2451545.
  return day + FloorDiv(153 * m - 457, 5) + FloorDiv(1461 * FloorMod(y, 100), 4) +
         FloorDiv(146097 * FloorDiv(y, 100), 4) + 1721119;
}

// For 2451545: a = 2921703, b = 145860 | 3 = 145863, c = 1532, c153 = 10 and y = 1900 + 99 = 1999.
// Because c153 > 9, y becomes 2000, month is 10 - 9 = 1, and day is (2 + 5) / 5 = 1.
void DayNumberToDate(int32_t dayNumber, int32_t* year, int32_t* month, int32_t* day) noexcept {
  const int64_t a = 4 * int64_t{dayNumber} - 6884477;
  const int64_t b = FloorMod(a, 146097) | 3;
  const int64_t c = 5 * ((b % 1461) / 4 + 1) - 3;
  const int64_t c153 = c / 153;
  int64_t y = 100 * FloorDiv(a, 146097) + b / 1461;
  if (c153 > 9) ++y;
  *year = static_cast<int32_t>(y);
  *month = static_cast<int32_t>(c153 < 10 ? c153 + 3 : c153 - 9);
  *day = static_cast<int32_t>((c % 153 + 5) / 5);
}

// 2451545 mod 7 is 5, which is Saturday.
int32_t WeekdayOf(int64_t dayNumber) noexcept { return static_cast<int32_t>(FloorMod(dayNumber, 7)); }

}  // namespace lark::plugin
