// The server interface library binding against stand-in libraries.
#include <gtest/gtest.h>

#include <string>

#include "binding_fixture.h"
#include "platform/library.h"

using namespace lark::plugin;

TEST_F(BindingTest, HostWrappersAnswerTrueOnResultZero) {
  Install("full", "hostapi.so");
  ASSERT_TRUE(LoadHostApi());
  char buf[HOSTAPI_TEXT_BUF];

  // Header line and header value need one more argument, which each capture-free lambda fixes;
  // such lambdas convert to the plain function pointer.
  struct Case {
    const char* what;
    bool (*call)(int32_t cid, char* buf);
    const char* text;
  } cases[] = {
      {"method", HostGetMethod, "GET"},
      {"request", HostGetRequest, "a/b.htm"},
      {"version", HostGetHTTPVersion, "HTTP/1.0"},
      {"header line", [](int32_t cid, char* b) { return HostGetHeaderLine(cid, 1, b); }, "Host=example"},
      {"header value", [](int32_t cid, char* b) { return HostGetHeaderValue(cid, "USER-AGENT", b); },
       "Mozilla"},
  };
  for (const Case& c : cases) {
    // Reset so text left by the previous case cannot satisfy the string check.
    buf[0] = '\0';
    EXPECT_TRUE(c.call(1, buf)) << c.what;
    EXPECT_STREQ(buf, c.text) << c.what;
    EXPECT_FALSE(c.call(2, buf)) << c.what << ": a free slot answers 2";
    EXPECT_FALSE(c.call(0, buf)) << c.what << ": outside the server answers 1";
  }
  EXPECT_FALSE(HostGetHeaderLine(1, 5, buf));
  EXPECT_FALSE(HostGetHeaderValue(1, "X-Absent", buf));
  // Connection 1 has 2 headers and 1 user; for connections 2 and 9 the call fails and the wrappers
  // return their starting 0.
  EXPECT_EQ(HostGetHeaderCnt(1), 2);
  EXPECT_EQ(HostGetHeaderCnt(2), 0);
  EXPECT_EQ(HostGetUserCnt(1), 1);
  EXPECT_EQ(HostGetUserCnt(9), 0);
  EXPECT_TRUE(HostKillSent(1));
  EXPECT_FALSE(HostKillSent(2));
  EXPECT_TRUE(HostAddHeaderLine(1, "Set-Cookie: a=1"));
  EXPECT_TRUE(HostClearHeaderLines(1));
  EXPECT_TRUE(HostGetTempDir(buf));
  EXPECT_STREQ(buf, "/srv/temp/");
  EXPECT_NE(HostGetServerHwnd(), nullptr);

  // The binding reached the very library the loader holds.
  auto calls = lark::platform::Library::LoadPath(Installed("hostapi.so")).Get<int (*)()>("StubHostCalls");
  ASSERT_NE(calls, nullptr);
  // Only exports that take a connection count: 5 cases × 3 calls give 15, and the checks after the
  // loop give 10 more, 25 in all.
  EXPECT_GT(calls(), 20);
}

TEST_F(BindingTest, UserInfoBuffersAreEmptyUnlessTheCallSucceeded) {
  Install("full", "hostapi.so");
  ASSERT_TRUE(LoadHostApi());
  char address[HOSTAPI_ADDRESS_BUF] = "stale";
  char name[HOSTAPI_USERNAME_BUF] = "stale";
  // Aggregate order: the address buffer first, then the user-name buffer.
  USERINFO info{address, name};
  EXPECT_TRUE(HostGetUserInfo(1, 0, &info));
  EXPECT_STREQ(address, "10.0.0.1");
  EXPECT_STREQ(name, "ALICE");
  for (auto [cid, index] : {std::pair{1, 1}, std::pair{2, 0}, std::pair{0, 0}}) {
    EXPECT_FALSE(HostGetUserInfo(cid, index, &info));
    EXPECT_STREQ(address, "") << cid << "/" << index;
    EXPECT_STREQ(name, "") << cid << "/" << index;
  }
  USERINFO nameOnly{nullptr, name};
  EXPECT_TRUE(HostGetUserInfo(1, 0, &nameOnly));
  EXPECT_STREQ(name, "ALICE");
}

TEST_F(BindingTest, WithoutAServerThePostingHandleIsNull) {
  Install("full", "hostapi.so");
  ASSERT_TRUE(LoadHostApi());
  auto detach = lark::platform::Library::LoadPath(Installed("hostapi.so")).Get<void (*)()>("StubHostDetach");
  ASSERT_NE(detach, nullptr);
  detach();
  EXPECT_EQ(HostGetServerHwnd(), nullptr);
  char buf[HOSTAPI_TEXT_BUF];
  EXPECT_FALSE(HostGetMethod(1, buf));
}

TEST_F(BindingTest, MissingEntriesAnswerFalseOrZero) {
  Install("partial", "hostapi.so");
  ASSERT_TRUE(LoadHostApi());
  char buf[HOSTAPI_TEXT_BUF];
  EXPECT_TRUE(HostGetMethod(1, buf));
  EXPECT_STREQ(buf, "POST");
  EXPECT_FALSE(HostGetRequest(1, buf));
  EXPECT_FALSE(HostKillSent(1));
  EXPECT_FALSE(HostAddHeaderLine(1, "X: y"));
  EXPECT_EQ(HostGetUserCnt(1), 0);
  EXPECT_EQ(HostGetHeaderCnt(1), 0);
  EXPECT_EQ(HostGetServerHwnd(), nullptr);
  char address[HOSTAPI_ADDRESS_BUF] = "stale";
  char name[HOSTAPI_USERNAME_BUF] = "stale";
  USERINFO info{address, name};
  EXPECT_FALSE(HostGetUserInfo(1, 0, &info));
  EXPECT_STREQ(address, "");
  EXPECT_STREQ(name, "");
}

TEST_F(BindingTest, WithoutTheLibraryEveryWrapperAnswersFalse) {
  // No library in the program folder, so loading fails.
  EXPECT_FALSE(LoadHostApi());
  EXPECT_FALSE(HostApiLoaded());
  char buf[HOSTAPI_TEXT_BUF] = "x";
  EXPECT_FALSE(HostGetMethod(1, buf));
  EXPECT_FALSE(HostGetTempDir(buf));
  EXPECT_EQ(HostGetHeaderCnt(1), 0);
  EXPECT_EQ(HostGetServerHwnd(), nullptr);

  Install("full", "hostapi.so");
  ASSERT_TRUE(LoadHostApi());
  EXPECT_TRUE(HostGetMethod(1, buf));
  FreeHostApi();
  EXPECT_FALSE(HostApiLoaded());
  EXPECT_FALSE(HostGetMethod(1, buf)) << "the slots are cleared with the library";
  EXPECT_EQ(lark::platform::LoadCount(Installed("hostapi.so")), 0);
}
