// The library as a template-function library: its token table and the
// seven functions against a fake server, an [Includes] section, and the
// "<$" escape of request data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "fake_view.h"
#include "lark/hostapi.h"
#include "lark/template.h"
#include "platform/program_dir.h"
#include "temp_dir.h"

using namespace lark::test;

namespace {

// Calls function `name` of the table with `args` for connection cid.
std::string Call(const char* name, const char* args, int32_t cid) {
  // Looks up the token whose name equals `name` exactly (case-sensitive strcmp) and calls the
  // table's callback with its code. The callback must answer 0. An unknown name records a failure
  // and yields an empty string.
  TemplateType* t = GETTEMPLATE();
  SERVERDATA sd{};
  sd.Cid = cid;
  std::string a(args);
  char out[5120];
  // The 'x' fill means an empty result is only seen when the callback writes the terminator
  // itself.
  std::memset(out, 'x', sizeof out);
  for (int32_t i = 0; i < t->TokenCount; ++i) {
    if (std::strcmp(t->Tokens[i].Name, name) != 0) continue;
    EXPECT_EQ(t->Callback(&sd, t->Tokens[i].Code, a.data(), nullptr, out), 0);
    return out;
  }
  ADD_FAILURE() << "no function " << name;
  return {};
}

}  // namespace

// GETTEMPLATE answers the same record on each call. Its seven tokens carry codes 1 to 7 in the
// order listed, and Path and IncludePrefix are empty.
TEST(HostApiTemplate, TheTableListsSevenFunctionsInOrder) {
  TemplateType* t = GETTEMPLATE();
  ASSERT_EQ(t, GETTEMPLATE()) << "one record";
  ASSERT_EQ(t->TokenCount, 7);
  const char* names[] = {"I", "HFIELD", "REALMNAME", "ADDHEADER", "RETURN", "SETMIME", "GETHEADER"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(t->Tokens[i].Code, i + 1);
    EXPECT_STREQ(t->Tokens[i].Name, names[i]);
  }
  EXPECT_STREQ(t->Path, "");
  EXPECT_STREQ(t->IncludePrefix, "");
}

TEST(HostApiTemplate, FunctionsReadTheRequestAndSetTheReply) {
  TempDir dir;
  ::setenv(lark::platform::kProgramDirEnv, dir.path().c_str(), 1);
  WriteFile(dir / "HTTPSERV.INI", "[Includes]\nFOOTER=<p>(c) <$year></p>\nEMPTY=\n");
  FakeView view;
  Attached on(view);
  // The header value embeds "<$" sequences so GETHEADER's escape of "<" to "&lt;" can be checked.
  view.slots[1].headers.push_back("X-Evil=a<$f /etc/passwd>b<$RUN $X.y>");
  struct Case {
    const char* name;
    const char* args;
    int32_t cid;
    const char* out;
  } cases[] = {
      {"I", "footer", 0, "<p>(c) <$year></p>"},  // the operator's text runs as written
      {"I", "empty", 0, "<BAD PARAMETER EMPTY>"},
      {"I", "nosuch<$x>", 0, "<BAD PARAMETER NOSUCH&lt;$X>>"},
      {"HFIELD", "USER-AGENT mozilla", 1, "Y"},
      {"HFIELD", "user-agent MSIE", 1, ""},
      {"HFIELD", "USER-AGENT", 1, ""},
      {"HFIELD", "User-Agent mozilla", 2, ""},  // not connected
      {"REALMNAME", "", 1, "Larkspire"},
      {"GETHEADER", "user-agent", 1, "Mozilla/4.0"},
      {"GETHEADER", "X-Evil", 1, "a&lt;$f /etc/passwd>b&lt;$RUN $X.y>"},
      {"GETHEADER", "X-None", 1, ""},
      {"GETHEADER", "User-Agent", 3, ""},  // no head read yet
      {"GETHEADER", "User-Agent", 9, ""},
      {"ADDHEADER", "Location: /x.htm", 1, ""},
      {"RETURN", "302", 1, ""},
      {"SETMIME", "gif", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args, c.cid), c.out) << c.name << " " << c.args;
  // RETURN and SETMIME from the table act on slot 1: status 302, and the extension is upper-cased
  // to "GIF".
  EXPECT_EQ(view.slots[1].status, 302);
  EXPECT_EQ(view.slots[1].mimeExt, "GIF");
  int32_t n = 0;
  ASSERT_EQ(GetAddedLinesCnt(&n, 1), 0);
  ASSERT_EQ(n, 1);
  char line[HOSTAPI_TEXT_BUF];
  ASSERT_EQ(GetAddedLine(line, 0, 1), 0);
  EXPECT_STREQ(line, "Location: /x.htm") << "added as written";

  // A non-numeric argument sets status 200, not an unchanged 302.
  EXPECT_EQ(Call("RETURN", "abc", 1), "");
  EXPECT_EQ(view.slots[1].status, 200) << "not a number: 200";
  // Fifteen characters are upper-cased and cut to twelve: "VERYLONGMIME".
  EXPECT_EQ(Call("SETMIME", "verylongmimekey", 1), "");
  EXPECT_EQ(view.slots[1].mimeExt, "VERYLONGMIME");
  EXPECT_EQ(Call("RETURN", "404", 2), "");
  // RETURN on free slot 2 leaves its status at -1.
  EXPECT_EQ(view.slots[2].status, -1) << "a free slot is not touched";
  view.slots[1].headers.push_back("X-Long=" + std::string(400, 'L'));
  // 400 'L' characters come back as 254, one fewer than the 255 of the direct accessors.
  EXPECT_EQ(Call("GETHEADER", "X-Long", 1), std::string(254, 'L')) << "cut to 254";
  ::unsetenv(lark::platform::kProgramDirEnv);
}
