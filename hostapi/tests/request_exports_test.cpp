// The library's attachment and request accessors against a fake server:
// the CheckSlot codes of every per-connection export, the answers without
// a server, bounded texts and header look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fake_view.h"
#include "lark/hostapi.h"

using namespace lark::test;

namespace {

// Every per-connection export, called for one cid; answers its code.
struct Export {
  // Used in failure messages to tell which export answered wrongly.
  const char* name;
  // Takes only the cid; each export's other arguments are fixed in PerConnectionExports.
  std::function<int(int32_t cid)> call;
};

// Buffers are static so the capture-free lambdas can reach them; their contents are never checked.
// GetUserInfo asks for index 1 << 30, so a call that passes the slot check then fails with
// HOSTAPI_BAD_INDEX.
std::vector<Export> PerConnectionExports() {
  static char buf[HOSTAPI_TEXT_BUF];
  static int32_t n;
  static char addr[HOSTAPI_ADDRESS_BUF], user[HOSTAPI_USERNAME_BUF];
  // The record only points at the two static buffers, which receive the address and user name.
  static USERINFO info{addr, user};
  return {
      {"GetMethod", [](int32_t c) { return GetMethod(buf, c); }},
      {"GetRequest", [](int32_t c) { return GetRequest(buf, c); }},
      {"GetHTTPVersion", [](int32_t c) { return GetHTTPVersion(buf, c); }},
      {"GetHeaderCnt", [](int32_t c) { return GetHeaderCnt(&n, c); }},
      {"GetHeaderLine", [](int32_t c) { return GetHeaderLine(buf, 0, c); }},
      {"GetHeaderValue", [](int32_t c) { return GetHeaderValue(buf, "User-Agent", c); }},
      {"GetRemoteIp", [](int32_t c) { return GetRemoteIp(buf, c); }},
      {"GetUserCnt", [](int32_t c) { return GetUserCnt(&n, c); }},
      {"GetUserInfo", [](int32_t c) { return GetUserInfo(&info, 1 << 30, c); }},
      {"AddHeaderLine", [](int32_t c) { return AddHeaderLine("X-A: 1", c); }},
      {"ClearHeaderLines", [](int32_t c) { return ClearHeaderLines(c); }},
      {"GetAddedLinesCnt", [](int32_t c) { return GetAddedLinesCnt(&n, c); }},
      {"KillSent", [](int32_t c) { return KillSent(c); }},
      {"DirectReturn", [](int32_t c) { return DirectReturn(c); }},
  };
}

}  // namespace

// Without an Attached, GetDLLVer answers 1 and still writes version 1.0. Every per-connection
// export answers HOSTAPI_NOT_ATTACHED for any cid, 0 and 255 included. GetTempDir, GetHomeDir and
// GetRealmName answer 1 and leave dest unchanged, while GetSystemDir answers 0 and writes an empty
// text.
TEST(HostApiAttachment, WithoutAServerEveryConnectionCallAnswers1) {
  int32_t major = 0, minor = 9;
  // minor starts at 9 so the check proves it is overwritten with 0.
  EXPECT_EQ(GetDLLVer(&major, &minor), 1) << "true: no server in this process";
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(GetServerHwnd(), HOSTAPI_NO_SERVER);
  for (const Export& e : PerConnectionExports())
    for (int32_t cid : {0, 1, 2, 3, 255}) EXPECT_EQ(e.call(cid), HOSTAPI_NOT_ATTACHED) << e.name << " cid " << cid;
  char dest[HOSTAPI_TEXT_BUF] = "unchanged";
  EXPECT_EQ(GetTempDir(dest), 1);
  EXPECT_EQ(GetHomeDir(dest), 1);
  EXPECT_STREQ(dest, "unchanged");
  EXPECT_EQ(GetRealmName(dest, 1), 1);
  EXPECT_EQ(GetSystemDir(dest), 0);
  EXPECT_STREQ(dest, "");
}

TEST(HostApiAttachment, CheckSlotCodesForEveryConnectionExport) {
  FakeView view;
  Attached on(view);
  int32_t major = 0, minor = 0;
  EXPECT_EQ(GetDLLVer(&major, &minor), 0) << "false: a server is attached";
  EXPECT_EQ(GetServerHwnd(), view.window);
  // Cids 0, 4 and -1 are out of range (1). Cid 2 is a free slot (2). Cids 1 and 3 are connected
  // (0), so the range check comes before the slot state.
  struct Case {
    int32_t cid;
    int code;
  } cases[] = {{0, 1}, {4, 1}, {-1, 1}, {2, 2}, {1, 0}, {3, 0}};
  for (const Export& e : PerConnectionExports()) {
    for (const Case& c : cases) {
      int expected = c.code;
      std::string name = e.name;
      // Past the check, an index beyond the realm's entries answers 4.
      if (name == "GetUserInfo" && expected == 0) expected = HOSTAPI_BAD_INDEX;
      // Slot 3 has no header lines yet.
      if ((name == "GetHeaderLine" || name == "GetHeaderValue") && c.cid == 3) expected = HOSTAPI_EMPTY;
      EXPECT_EQ(e.call(c.cid), expected) << name << " cid " << c.cid;
    }
  }
}

// The inner scope destroys both the Attached and the view. Inside it, GetMethod accepts a null
// dest and answers 0. After it, the server handle reads HOSTAPI_NO_SERVER and the same call
// answers 1.
TEST(HostApiAttachment, DetachedAfterUnLoadAndHandleGone) {
  {
    FakeView view;
    Attached on(view);
    EXPECT_NE(view.services, nullptr) << "the server receives the library's services";
    EXPECT_EQ(GetMethod(nullptr, 1), 0);
  }
  EXPECT_EQ(GetServerHwnd(), HOSTAPI_NO_SERVER);
  EXPECT_EQ(GetMethod(nullptr, 1), 1);
}

// Slot 1 of the fake view holds four header lines in name=value form. A bad header line number (4
// equals the count; -1 too) answers 3 and, unlike GetAddedLine, leaves dest unchanged.
TEST(HostApiRequest, AccessorsReadTheSlotsRequest) {
  FakeView view;
  Attached on(view);
  char dest[HOSTAPI_TEXT_BUF];
  ASSERT_EQ(GetMethod(dest, 1), 0);
  EXPECT_STREQ(dest, "GET");
  ASSERT_EQ(GetRequest(dest, 1), 0);
  EXPECT_STREQ(dest, "a/b.htm");
  ASSERT_EQ(GetHTTPVersion(dest, 1), 0);
  EXPECT_STREQ(dest, "HTTP/1.0");
  ASSERT_EQ(GetRemoteIp(dest, 1), 0);
  EXPECT_STREQ(dest, "10.0.0.1");
  int32_t count = -1;
  ASSERT_EQ(GetHeaderCnt(&count, 1), 0);
  EXPECT_EQ(count, 4);
  // count is 4 from the previous call, so reading 0 here shows the failure resets it.
  EXPECT_EQ(GetHeaderCnt(&count, 2), 2);
  EXPECT_EQ(count, 0) << "count 0 whenever the check fails";
  ASSERT_EQ(GetHeaderLine(dest, 1, 1), 0);
  EXPECT_STREQ(dest, "Accept=*/*");
  std::strcpy(dest, "kept");
  EXPECT_EQ(GetHeaderLine(dest, 4, 1), 3);
  EXPECT_EQ(GetHeaderLine(dest, -1, 1), 3);
  EXPECT_STREQ(dest, "kept") << "a bad line number leaves dest alone";
  ASSERT_EQ(GetTempDir(dest), 0);
  EXPECT_STREQ(dest, "/srv/temp/");
  ASSERT_EQ(GetHomeDir(dest), 0);
  EXPECT_STREQ(dest, "/srv/home/");
  ASSERT_EQ(GetRealmName(dest, 1), 0);
  EXPECT_STREQ(dest, "Larkspire");
  // The second argument of GetRealmName is a realm index checked only against its range: 2 answers
  // 0 and 4 answers 1.
  EXPECT_EQ(GetRealmName(dest, 2), 0) << "no connection needed, only the range";
  EXPECT_EQ(GetRealmName(dest, 4), 1);
}

TEST(HostApiRequest, MethodAndVersionTexts) {
  FakeView view;
  Attached on(view);
  char dest[HOSTAPI_TEXT_BUF];
  struct Case {
    uint8_t method, version;
    const char* methodText;
    const char* versionText;
  } cases[] = {{1, 1, "GET", "HTTP/0.9"}, {2, 2, "HEAD", "HTTP/1.0"}, {3, 0, "POST", ""}, {0, 7, "", ""}};
  for (const Case& c : cases) {
    view.slots[1].method = c.method;
    view.slots[1].version = c.version;
    GetMethod(dest, 1);
    EXPECT_STREQ(dest, c.methodText);
    GetHTTPVersion(dest, 1);
    EXPECT_STREQ(dest, c.versionText);
  }
}

// Names match whole and without case: "User" finds no "User-Agent". An empty value answers 3
// exactly like an absent header, and dest is emptied in both cases.
TEST(HostApiRequest, HeaderValueByNameWithoutCase) {
  FakeView view;
  Attached on(view);
  char dest[HOSTAPI_TEXT_BUF];
  struct Case {
    const char* name;
    int code;
    const char* value;
  } cases[] = {
      {"user-agent", 0, "Mozilla/4.0"},
      {"USER-AGENT", 0, "Mozilla/4.0"},
      {"Authorization", 0, "Basic dTpw"},  // as sent: libraries are trusted
      {"X-Empty", 3, ""},
      {"Absent", 3, ""},
      {"User", 3, ""},
  };
  for (const Case& c : cases) {
    std::strcpy(dest, "old");
    EXPECT_EQ(GetHeaderValue(dest, c.name, 1), c.code) << c.name;
    EXPECT_STREQ(dest, c.value) << c.name;
  }
  std::strcpy(dest, "old");
  // A null name is treated as not found: code 3 and an emptied dest.
  EXPECT_EQ(GetHeaderValue(dest, nullptr, 1), 3);
  EXPECT_STREQ(dest, "");
  std::strcpy(dest, "old");
  EXPECT_EQ(GetHeaderValue(dest, "User-Agent", 2), 2);
  EXPECT_STREQ(dest, "") << "dest emptied when the check fails";
}

TEST(HostApiRequest, EveryTextIsBounded) {
  FakeView view;
  // 600 characters is more than twice the buffer, so each cut is visible. The slot is filled
  // before Attached is made.
  std::string longText(600, 'x');
  view.slots[1].url = longText;
  view.slots[1].peer = longText;
  view.slots[1].realm = longText;
  view.slots[1].headers = {"Long=" + longText, longText};
  Attached on(view);
  // Each result is cut to 255 characters and a NUL; the bytes after the
  // 256-byte buffer are never written.
  struct Case {
    const char* name;
    std::function<void(char*)> call;
    size_t length;
  } cases[] = {
      {"GetRequest", [](char* d) { GetRequest(d, 1); }, 255},
      {"GetRemoteIp", [](char* d) { GetRemoteIp(d, 1); }, 255},
      {"GetRealmName", [](char* d) { GetRealmName(d, 1); }, 255},
      {"GetHeaderValue", [](char* d) { GetHeaderValue(d, "Long", 1); }, 255},
      {"GetHeaderLine", [](char* d) { GetHeaderLine(d, 1, 1); }, 255},
  };
  for (const Case& c : cases) {
    // Eight guard bytes of '#' past HOSTAPI_TEXT_BUF show any write beyond the buffer at index
    // HOSTAPI_TEXT_BUF.
    char buf[HOSTAPI_TEXT_BUF + 8];
    std::memset(buf, '#', sizeof buf);
    c.call(buf);
    EXPECT_EQ(std::strlen(buf), c.length) << c.name;
    EXPECT_EQ(buf[HOSTAPI_TEXT_BUF], '#') << c.name;
  }
}
