// Date and time patterns: token matching, what each token writes in a date
// and in a time pattern, cutting to the buffer, and the engine's values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbe/dates.h"
#include "pluginlib/date_format.h"

using namespace lark::plugin;

namespace {

// The result is copied into a std::string before the local buffer goes out of scope.
std::string Date(int32_t month, int32_t day, int32_t year, const char* pattern) {
  char out[128];
  return FormatDate(month, day, year, pattern, out, sizeof out);
}

std::string Time(int32_t hour, int32_t minute, int32_t ms, const char* pattern) {
  char out[128];
  return FormatTime(hour, minute, ms, pattern, out, sizeof out);
}

}  // namespace

// "Monday" matches Mon (3) because "Mond" starts no name; "H2" matches H (15) because it is only a
// prefix of H24.
TEST(DatePatterns, TokensMatchLongestWithoutCase) {
  const struct {
    const char* at;
    int code;
  } rows[] = {{"MM/", 2},  {"Mo/", 1},   {"Monday", 3}, {"month", 4}, {"Date", 5},  {"dth", 7},
              {"YYY", 9},  {"YYYY", 10}, {"dow", 11},   {"H2", 15},   {"h24", 13}, {"HH12", 18},
              {"HH1", 17}, {"am", 21},   {"Pm", 22},    {"x", 0},     {"", 0},     {"a", 0}};
  for (const auto& r : rows) EXPECT_EQ(MatchDateToken(r.at), r.code) << r.at;
  // Every name in the table matches back to its own code.
  for (int code = 1; code <= kDateTokenCount; ++code) EXPECT_EQ(MatchDateToken(DateTokenName(code)), code);
  EXPECT_EQ(DateTokenName(0), "");
  EXPECT_EQ(DateTokenName(23), "");
}

TEST(DatePatterns, DatesAndTimesAsTheTokensWriteThem) {
  EXPECT_EQ(Date(3, 22, 1998, "Month Dth, YYYY"), "March 22nd, 1998");
  for (auto [day, text] : {std::pair{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {11, "11th"}, {12, "12th"},
                           {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {31, "31st"}}) {
    EXPECT_EQ(Date(3, day, 1998, "Dth"), text);
  }
  // YY has no zero padding, so 2005 writes "5".
  EXPECT_EQ(Date(1, 5, 2005, "DOW MM/DD/YY"), "Wed 01/05/5");
  EXPECT_EQ(Date(1, 5, 2005, "DAY D.M.Y"), "Wednesday 5.1.5");
  EXPECT_EQ(Date(12, 31, 2000, "Mon YY YYYY"), "Dec 0 2000");
  EXPECT_EQ(Date(3, 22, 1998, "Date"), "22ate");
  EXPECT_EQ(Date(3, 22, 1998, "Mo/"), "3o/");
  // After Mon, "day" matches DAY without case; 22 March 1998 is a Sunday.
  EXPECT_EQ(Date(3, 22, 1998, "Monday"), "MarSunday");
  EXPECT_EQ(Date(3, 22, 1998, "dth month yyyy"), "22nd March 1998");
  // Time tokens write nothing in a date; the blanks and punctuation between them are still copied.
  EXPECT_EQ(Date(3, 22, 1998, "SS H24:HH AM|PM"), " : |") << "time tokens write nothing in a date";
  // Month 13 has no name, so Mon and Month write nothing while M writes the number.
  EXPECT_EQ(Date(13, 1, 1998, "[Mon|Month|M]"), "[||13]") << "no name outside the months";
  EXPECT_EQ(Date(0, 1, 1998, "[Month]"), "[]");

  // Hour 0 shows as 12 am.
  EXPECT_EQ(Time(0, 5, 0, "HH12:MM AM"), "12:05 am");
  EXPECT_EQ(Time(12, 30, 0, "HH12:MM AM"), "12:30 pm");
  EXPECT_EQ(Time(13, 7, 0, "HH12:MM AM"), "01:07 pm");
  EXPECT_EQ(Time(13, 7, 9500, "H24:MM:SS"), "13:07:09");
  EXPECT_EQ(Time(9, 5, 3000, "H:M:S PM"), "9:5:3 am");
  EXPECT_EQ(Time(0, 0, 0, "HH24 H24 H12 HH H"), "00 0 12 12 12");
  // 59999 ms gives 59 seconds; the lower-case "am" matches AM and still writes "pm" for hour 23.
  EXPECT_EQ(Time(23, 59, 59999, "HH:MM:SS am"), "11:59:59 pm");
  // "Month" matches whole as code 4, which writes nothing in a time, so it is not read as M
  // (minute).
  EXPECT_EQ(Time(13, 7, 0, "DD/Month/YYYY/DOW/Dth/Y"), "/////") << "date tokens but M and MM write nothing in a time";
}

TEST(DatePatterns, OutputIsEmptiedAndCutToTheBuffer) {
  char out[6] = "xxxxx";
  // A 6-byte buffer holds 5 characters and the terminator.
  EXPECT_STREQ(FormatDate(3, 22, 1998, "Month Dth", out, sizeof out), "March");
  std::memset(out, 'x', sizeof out);
  // DAY's "Sunday" is cut after its first letter.
  EXPECT_STREQ(FormatDate(3, 22, 1998, "Mon DAY", out, sizeof out), "Mar S") << "a token cut in its middle";
  char one[1] = {'x'};
  // A 1-byte buffer has room only for the terminator.
  EXPECT_STREQ(FormatTime(1, 2, 3, "H24", one, sizeof one), "");
  char guard[4] = {'a', 'b', 'c', 'd'};
  FormatDate(3, 22, 1998, "Month", guard, 0);
  EXPECT_EQ(std::memcmp(guard, "abcd", 4), 0) << "a buffer of no bytes is never written";
  char empty[8] = "old";
  // An empty pattern still empties the buffer.
  EXPECT_STREQ(FormatDate(3, 22, 1998, "", empty, sizeof empty), "");
}

TEST(DatePatterns, EngineValuesDecodeFirstAndBadOnesWriteNothing) {
  dbe::Date date;
  ASSERT_EQ(dbe::EncodeDate(3, 15, 1997, &date), dbe::kOk);
  // The engine stores the day number itself.
  EXPECT_EQ(date.day, 2450523);
  char out[64] = "old";
  EXPECT_STREQ(FormatBdeDate(date, "DAY, Month Dth YYYY", out, sizeof out), Date(3, 15, 1997, "DAY, Month Dth YYYY").c_str());
  EXPECT_STREQ(out, "Saturday, March 15th 1997");
  // The engine refuses day number 0, so nothing is written.
  EXPECT_STREQ(FormatBdeDate(dbe::Date{0}, "Month", out, sizeof out), "");

  dbe::Time time;
  ASSERT_EQ(dbe::EncodeTime(13, 7, 9500, &time), dbe::kOk);
  EXPECT_STREQ(FormatBdeTime(time, "HH12:MM:SS AM", out, sizeof out), "01:07:09 pm");
  EXPECT_STREQ(FormatBdeTime(dbe::Time{-1}, "HH", out, sizeof out), "");
  // 86400000 ms is one full day, which is past the last valid time.
  EXPECT_STREQ(FormatBdeTime(dbe::Time{86400000}, "HH", out, sizeof out), "");
}
