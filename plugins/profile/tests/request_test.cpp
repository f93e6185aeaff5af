// The profile request read from paths, and the template paths of pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile/request.h"

namespace lark::profile {
namespace {

// One path to parse and what it must yield; prefix defaults to "/" because most paths put the
// marker right after the root slash.
struct ParseCase {
  const char* what;
  std::string path;
  Command command;
  std::vector<std::string> segments;
  std::string prefix = "/";
};

TEST(ProfileRequest, CommandsAndSegments) {
  // 20 characters, five over the 15 a segment keeps; the dropped five do not become a segment of
  // their own.
  const std::string tooLong = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
  const ParseCase cases[] = {
      {"marker in lower case, a command word that begins with show", "/$profile.SHOWME.CARD", Command::kShow, {"CARD"}},
      {"an empty segment stops the reading", "/$PROFILE.list..5", Command::kList, {}},
      {"list reads template, page size and start; its template upper-cased", "/$PROFILE.list.list.5.b",
       Command::kList, {"LIST", "5", "b"}},
      {"a segment over 15 characters keeps 15 and the next stays whole",
       "/$PROFILE.list." + tooLong + ".7.C", Command::kList, {"ABCDEFGHIJKLMNO", "7", "C"}},
      {"show reads one segment", "/$PROFILE.show.card.more", Command::kShow, {"card"}},
      {"who upper-cases its template", "/$PROFILE.who.whoall", Command::kWho, {"WHOALL"}},
      {"post", "/$PROFILE.post", Command::kPost, {}},
      {"new", "/$PROFILE.NEW.x", Command::kNew, {"x"}},
      {"password after post in the table", "/$PROFILE.passwordx", Command::kPassword, {}},
      {"no matching name", "/$PROFILE.bogus", Command::kNone, {}},
      {"a shorter word than a name", "/$PROFILE.sho", Command::kNone, {}},
      {"no command word", "/$PROFILE.", Command::kNone, {}},
      {"no marker", "/PROFILE.show", Command::kNone, {}, ""},
      {"the text before the marker is the prefix", "/a/b/$PROFILE.show", Command::kShow, {}, "/a/b/"},
      {"the marker's segment may run on", "/$PROFILEX.show.t", Command::kShow, {"t"}},
      {"a command word over 40 characters", "/$PROFILE.show" + std::string(50, 'x') + ".CARD", Command::kShow,
       {"CARD"}},
  };
  // Each segment is read through Segment(i) for i below segmentCount and compared as a whole list.
  for (const ParseCase& c : cases) {
    const ProfileRequest r = ParseProfileRequest(c.path);
    EXPECT_EQ(r.command, c.command) << c.what;
    EXPECT_EQ(r.prefix, c.prefix) << c.what;
    std::vector<std::string> got;
    for (std::size_t i = 0; i < r.segmentCount; ++i) got.emplace_back(r.Segment(i));
    EXPECT_EQ(got, c.segments) << c.what;
  }
}

TEST(ProfileRequest, TemplatePathsArePlainNamesInTheProfileFolder) {
  // "profile/" (8) plus 115 characters plus ".htm" (4) makes 127, the longest path the check at
  // the loop allows; 116 characters would make 128, so that name falls back.
  const std::string plain115(115, 'p');
  const struct {
    std::string name;
    std::string_view fallback;
    std::string path;
  } cases[] = {
      {"CARD", kShowTemplate, "profile/CARD.htm"},
      {"", kShowTemplate, "profile/show.htm"},
      {"a\"b", kShowTemplate, "profile/show.htm"},
      {"x/y\\card", kShowTemplate, "profile/card.htm"},
      {"..", kListTemplate, "profile/list.htm"},
      {"x/..", kListTemplate, "profile/list.htm"},
      {"x/", kWhoTemplate, "profile/who.htm"},
      {"a.b", kWhoTemplate, "profile/who.htm"},
      {"under_score-dash9", kWhoTemplate, "profile/under_score-dash9.htm"},
      {plain115, kListTemplate, "profile/" + plain115 + ".htm"},
      {plain115 + "q", kListTemplate, "profile/list.htm"},
  };
  // Names with a quote, a dot, "..", or nothing after the last slash fall back; only what follows
  // the last "/" or "\" is kept; letters, digits, "_" and "-" pass.
  for (const auto& c : cases) {
    EXPECT_EQ(TemplatePath(c.name, c.fallback), c.path) << c.name;
    EXPECT_LE(TemplatePath(c.name, c.fallback).size(), 127u);
  }
  // ALT holds 126 characters: a longer one is no name at all, even when
  // what follows its last "/" would be.
  EXPECT_EQ(AltTemplatePath("x/card", kListTemplate), "profile/card.htm");
  // 122 characters plus "/card" is 127, over the 126 ALT holds, so the fallback is used.
  EXPECT_EQ(AltTemplatePath(std::string(122, 'x') + "/card", kListTemplate), "profile/list.htm");
  // 120 plus "/card" is 125, within 126, so the part after the slash is used.
  EXPECT_EQ(AltTemplatePath(std::string(120, 'x') + "/card", kListTemplate), "profile/card.htm");
}

}  // namespace
}  // namespace lark::profile
