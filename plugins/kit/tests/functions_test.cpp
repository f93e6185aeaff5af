// The functions that touch no file and no database, in-process with a
// driven clock and a set generator state: the table, times and dates,
// texts, units, random numbers, the connection's figures and the "<$"
// escape over the whole value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "kit/kit.h"
#include "kit_call.h"
#include "pluginlib/local_clock.h"
#include "temp_dir.h"

namespace lark::kit::test {
namespace {

class KitFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    sd_.Cid = 7;
    sd_.ClientAddr[0] = 10;
    sd_.ClientAddr[1] = 0;
    sd_.ClientAddr[2] = 0;
    sd_.ClientAddr[3] = 255;
    sd_.LoginName = login_;
    // 01:05:00 is 3600 + 300 = 3900 seconds, the value time is expected to give.
    clock_.Set({2000, 1, 1, 1, 5, 0});
    plugin::SetLocalClock(&clock_);
    Generator().SetState(12345);
  }
  // Puts the real clock back, so no other test sees the manual one.
  void TearDown() override { plugin::SetLocalClock(nullptr); }

  std::string Kit(std::string_view call) { return test::Kit(&sd_, call); }
  // Sets the clock to hour:minute on the same day, then makes the call.
  std::string At(int hour, int minute, std::string_view call) {
    clock_.Set({2000, 1, 1, hour, minute, 0});
    return Kit(call);
  }

  SERVERDATA sd_{};
  char login_[LARK_NAME_BUF] = {};
  plugin::ManualLocalClock clock_;
};

struct Case {
  const char* call;
  std::string want;
};

TEST_F(KitFunctions, TheTableHoldsTheThirtyNineFunctionsInTheirOrder) {
  const char* const names[] = {"time",    "date",     "memory",  "morning", "afternoon", "evening",  "night",
                               "ingroup", "name",     "field",   "setfield", "incfield", "decfield", "isuser",
                               "fdate",   "ftime",    "instring", "random", "intoft",    "intomt",   "lbtokg",
                               "ip",      "exist",    "exists",  "param",   "word",      "length",   "jdate",
                               "xstring", "log",      "mkdir",   "homedir", "rndfile",   "filesize", "int",
                               "rename",  "delete",   "cid",     "bdeinfo"};
  TemplateType* t = GETTEMPLATE();
  // Thirty-nine functions, with codes 1 to 39 in the order of names.
  ASSERT_EQ(t->TokenCount, 39);
  EXPECT_EQ(t->Callback, &KITDISPATCH);
  EXPECT_STREQ(t->Path, "");
  EXPECT_STREQ(t->IncludePrefix, "");
  for (int i = 0; i < 39; ++i) {
    EXPECT_EQ(t->Tokens[i].Code, i + 1);
    EXPECT_STREQ(t->Tokens[i].Name, names[i]);
  }
  // Filled again at each call: a record a caller spoiled is whole again.
  t->TokenCount = 0;
  t->Tokens[0].Name[0] = 'X';
  EXPECT_EQ(GETTEMPLATE(), t);
  EXPECT_EQ(t->TokenCount, 39);
  EXPECT_STREQ(t->Tokens[0].Name, "time");

  char out[kValueSize] = "old";
  // Codes outside 1 to 39: the dispatcher returns 1 and leaves the value empty.
  for (int32_t code : {0, 40, -1, 1000}) {
    std::strcpy(out, "old");
    EXPECT_EQ(KITDISPATCH(&sd_, code, out, nullptr, out), 1);
    EXPECT_STREQ(out, "") << "code " << code;
  }
}

TEST_F(KitFunctions, TextsUnitsAndDates) {
  // The two-digit years split at 40: 39 gives 2039 (2465790) and 40 gives 1940 (2429630); a
  // missing year gives 1996, as 1/1/ (2450084) and 12-25 (2450443) show.
  const Case cases[] = {
      // The Part's edge cases.
      {"intoft 70", "5'10\""},
      {"intomt 40", "1.01"},
      {"lbtokg 10", "4"},
      {"word 2 alpha beta gamma", "beta"},
      {"word 1 alpha  beta", "alpha"},
      {"word 2 alpha  beta", ""},
      {"jdate 1/1/00", "2451545"},
      {"jdate 12-25", "2450443"},
      {"jdate 19960101", ""},
      {"fdate 2451545", "01-01-0"},
      // Words and parameters: the counter walk over the whole text.
      {"param 3 a b c d", "c"},
      {"word 4 a b c", ""},
      {"word -1 a b", ""},
      {"word 0 a b", "0"},
      {"word 2147483647 a", ""},
      // jdate: parts, defaults and the two-digit years.
      {"jdate 1/1/", "2450084"},
      {"jdate 1//1996", "2450084"},
      {"jdate 1/1/39", "2465790"},
      {"jdate 1/1/40", "2429630"},
      {"jdate 1/1/199", "2487705"},
      {"jdate 2/29/2000/7", "2451604"},
      // Patterns: the date's and the time's, the defaults.
      {"fdate 2451545 DAY, Month Dth, YYYY", "Saturday, January 1st, 2000"},
      {"fdate 2451545 ", "01-01-0"},
      {"ftime 3900", "01:05 am"},
      {"ftime 45296 HH24:MM:SS", "12:34:56"},
      {"ftime 0", "12:00 am"},
      // instring.
      {"instring |abc", "1"},
      {"instring abc", ""},
      {"instring abc|", ""},
      {"instring BC|abcd", "1"},
      {"instring x|abc", ""},
      // xstring, length, int.
      {"xstring a b<", "a~20b~3c"},
      {"xstring ", ""},
      {"length hello world", "11"},
      {"length", "0"},
      {"int", "NULL"},
      {"int 12ab", "12"},
      {"int -7", "-7"},
      {"int 99999999999", "2147483647"},
      {"int abc", "0"},
      // Products that pass 32 bits.
      {"intomt 10000000", "254000.00"},
      {"lbtokg 10000000", "4530000"},
      {"intoft 2147483647", "178956970'7\""},
      // The connection.
      {"ip", "10.0.0.255"},
      {"cid", "7"},
      // The escape, over every value.
      {"word 1 <$KIT.cid>", "&lt;$KIT.cid>"},
      {"xstring <$", "~3c~24"},
  };
  // Products past 32 bits: 254 × 10000000 tenths-of-thousandths gives 254000.00, 453 × 10000000 /
  // 1000 gives 4530000, and 2147483647 inches split as 178956970 × 12 + 7.
  for (const Case& c : cases) EXPECT_EQ(Kit(c.call), c.want) << c.call;
}

TEST_F(KitFunctions, TimeDateAndThePartsOfTheDay) {
  EXPECT_EQ(Kit("time"), "3900");
  EXPECT_EQ(Kit("date"), "2451545");
  clock_.Set({2024, 2, 29, 23, 59, 59});
  // 23:59:59 is the last second of the day, 86399.
  EXPECT_EQ(Kit("time"), "86399");
  EXPECT_EQ(Kit("fdate " + Kit("date") + " YYYY-MM-DD"), "2024-02-29");

  struct Boundary {
    int hour, minute;
    const char* part;
  };
  // Each part's first and last minute, with night running from midnight to 4:59.
  const Boundary boundaries[] = {{4, 59, "night"},     {5, 0, "morning"},  {11, 59, "morning"}, {12, 0, "afternoon"},
                                 {17, 59, "afternoon"}, {18, 0, "evening"}, {23, 59, "evening"}, {0, 0, "night"}};
  for (const Boundary& b : boundaries) {
    for (const char* part : {"morning", "afternoon", "evening", "night"}) {
      EXPECT_EQ(At(b.hour, b.minute, part), std::string(part) == b.part ? "1" : "")
          << part << " at " << b.hour << ":" << b.minute;
    }
  }
}

TEST_F(KitFunctions, RandomNumbersStayInTheirRangeAndMeetEveryValue) {
  struct Range {
    const char* call;
    int64_t low, high;
  };
  const Range ranges[] = {{"random 5 9", 5, 9}, {"random 9 3", 5, 9}, {"random 6", 1, 6}, {"random 1", 1, 1}};
  for (const Range& r : ranges) {
    std::set<int64_t> met;
    for (int i = 0; i < 1000; ++i) {
      const int64_t v = std::atoll(Kit(r.call).c_str());
      ASSERT_GE(v, r.low) << r.call;
      ASSERT_LE(v, r.high) << r.call;
      met.insert(v);
    }
    // A thousand draws are expected to meet every value of the range.
    EXPECT_EQ(met.size(), static_cast<std::size_t>(r.high - r.low + 1)) << r.call;
  }
  // Wide ranges: products past 32 bits.
  for (int i = 0; i < 1000; ++i) {
    const int64_t v = std::atoll(Kit("random 100000 100005").c_str());
    ASSERT_GE(v, 100000);
    ASSERT_LE(v, 100005);
    const int64_t w = std::atoll(Kit("random 2147483647").c_str());
    ASSERT_GE(w, 1);
    ASSERT_LE(w, 2147483647);
    const int64_t x = std::atoll(Kit("random 1 -2147483648").c_str());
    ASSERT_GE(x, -2147483648LL);
    ASSERT_LE(x, 1);
  }
  // The generator's formula from a known state.
  Generator().SetState(0);
  EXPECT_EQ(Kit("random 65536"), std::to_string(1 + 13849));
  EXPECT_EQ(Generator().State(), 13849);
}

TEST_F(KitFunctions, LongValuesStayWithinTheBufferAndAreEscapedWhole) {
  std::string days;
  for (int i = 0; i < 699; ++i) days += "DAY";
  // 699 DAY patterns would give 699 × 8 characters of "Saturday", more than the buffer, so the
  // value is cut at kValueSize - 1.
  EXPECT_EQ(Kit("fdate 2451545 " + days).size(), kValueSize - 1);
  EXPECT_EQ(Kit("fdate 2451545 " + days + "<$").size(), kValueSize - 1);

  std::string some;
  for (int i = 0; i < 520; ++i) some += "DAY";
  const std::string value = Kit("fdate 2451545 " + some + "<$");
  // 520 × 8 characters, then "<$" escaped to five, 4165 in all: the escape covers text past the
  // first 4096 characters.
  EXPECT_EQ(value.size(), 520 * 8 + 5);
  EXPECT_EQ(value.substr(value.size() - 5), "&lt;$") << "a \"<$\" past the first 4096 characters";

  EXPECT_EQ(Kit("ftime 3900 " + std::string(6000, 'x')).size(), kValueSize - 1);

  const std::string blanks(2047, ' ');
  std::string groups;
  for (int i = 0; i < 682; ++i) groups += "~20";
  // 2047 blanks are expected to give 682 groups of "~20", 2046 characters.
  EXPECT_EQ(Kit("xstring " + blanks), groups);
  const std::string letters(2099, 'q');
  EXPECT_EQ(Kit("xstring " + letters), letters.substr(0, 2047));
  const std::string tags = [] {
    std::string t;
    for (int i = 0; i < 1049; ++i) t += "<$";
    return t;
  }();
  // 1049 tags are escaped with none left whole, and the result still fits the buffer.
  const std::string escaped = Kit("word 1 " + tags);
  EXPECT_EQ(escaped.find("<$"), std::string::npos);
  EXPECT_LE(escaped.size(), kValueSize - 1);
}

TEST_F(KitFunctions, WithoutAConnectionRecord) {
  // Without a connection record the functions needing it give an empty value, while word still
  // works.
  for (const char* call : {"ip", "cid", "name", "field NICK", "ingroup ADMIN", "incfield VISITS"})
    EXPECT_EQ(test::Kit(nullptr, call), "") << call;
  EXPECT_EQ(test::Kit(nullptr, "word 1 a b"), "a");
}

TEST_F(KitFunctions, HomeDirIsTheSettingUpperCased) {
  lark::test::TempDir program;
  lark::test::WriteFile(program / "HTTPSERV.INI", "[Directories]\nHomeDir=/srv/Site/htdocs/\n");
  ::setenv("LARK_PROGRAM_DIR", program.path().c_str(), 1);
  // The HomeDir setting comes back upper-cased, trailing slash kept.
  EXPECT_EQ(Kit("homedir"), "/SRV/SITE/HTDOCS/");
  ::unsetenv("LARK_PROGRAM_DIR");
}

// The random-file cache is held through the library's counting allocator:
// its table shows in the figure while it lives.
TEST_F(KitFunctions, MemoryIsTheLibrarysCount) {
  const std::string memory = Kit("memory");
  ASSERT_FALSE(memory.empty());
  EXPECT_EQ(memory.find_first_not_of("-0123456789"), std::string::npos) << memory;
  // The figure is measured with the cache stopped, rises when it starts, and returns to the same
  // value once it stops again.
  StopRandomFiles();
  const long long before = std::stoll(Kit("memory"));
  StartRandomFiles();
  EXPECT_GT(std::stoll(Kit("memory")), before) << "the cache's table";
  StopRandomFiles();
  EXPECT_EQ(std::stoll(Kit("memory")), before);
}

}  // namespace
}  // namespace lark::kit::test
