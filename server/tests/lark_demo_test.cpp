// The demo site as ./run.sh installs it (scripts/install-demo.sh), served by
// the real program with the page-script engine and the user tables: the
// expanded home page, the members' folder behind a login, the realm store's
// answer once a client has logged in, hostile credentials, and the
// installation-path set-up of the first Start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lark_process.h"
#include "platform/ini_file.h"

namespace lark::test {
namespace {

std::string Base64(std::string_view in) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Get(int port, const std::string& path, const std::string& auth = {}) {
  std::string request = "GET " + path + " HTTP/1.0\r\n";
  if (!auth.empty()) request += "Authorization: Basic " + auth + "\r\n";
  return Exchange(port, request + "\r\n");
}

// An instance installed by the demo script (its own HTTPSERV.INI and
// MIME.INI) on the fixture's free port.
class DemoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove((lark_.dir / "HTTPSERV.INI").c_str());
    std::remove((lark_.dir / "MIME.INI").c_str());
    const std::string command = std::string(LARK_SOURCE_DIR) + "/scripts/install-demo.sh " + LARK_BIN_DIR + " " +
                                lark_.dir.path() + " " + std::to_string(lark_.port) + " >" +
                                (lark_.dir / "install.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(lark_.dir / "install.txt");
    password_ = ReadFile(lark_.dir / "demo-password.txt");
    while (!password_.empty() && password_.back() == '\n') password_.pop_back();
    ASSERT_EQ(password_.size(), 12u);
  }

  LarkProcess lark_;
  std::string password_;
};

TEST_F(DemoSite, ThePublicPageThenTheMembersFolderBehindALogin) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string home = Get(lark_.port, "/");
  EXPECT_EQ(StatusLine(home), "HTTP/1.0 200 OK") << home;
  EXPECT_NE(home.find("<h1>Larkspire demo</h1>"), std::string::npos) << home;
  EXPECT_NE(home.find("3 + 4 = 7"), std::string::npos);
  EXPECT_NE(home.find("Realm: Larkspire"), std::string::npos);
  EXPECT_EQ(home.find("<$"), std::string::npos) << "every tag expanded";

  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/")), "HTTP/1.0 401 Unauthorized");
  const std::string member = Get(lark_.port, "/members/", Base64("demo:" + password_));
  EXPECT_EQ(StatusLine(member), "HTTP/1.0 200 OK") << member;
  EXPECT_NE(member.find("Only logged-in members"), std::string::npos);
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_ + "x"))),
            "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/")), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(StatusLine(Get(lark_.port, "/")), "HTTP/1.0 401 Unauthorized")
      << "a client that logged in and comes without credentials is asked again";
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_))), "HTTP/1.0 200 OK");
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, HostileCredentialsNeitherCrashNorAdmit) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string hundred(100, 'X');
  const std::string cases[] = {
      Base64("DEMO:" + password_ + hundred),
      Base64("DEMO:" + hundred),
      Base64(hundred + ":" + password_),
      Base64(hundred + ":" + hundred),
      Base64("DEMO" + password_),
      Base64(":" + password_),
      Base64("DEFAULT:"),
      "!!!not base 64!!!",
      "RE",
      "====",
      std::string(300, 'A'),
  };
  for (const std::string& auth : cases) {
    EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", auth)), "HTTP/1.0 401 Unauthorized") << auth;
  }
  EXPECT_EQ(StatusLine(Get(lark_.port, "/members/", Base64("DEMO:" + password_))), "HTTP/1.0 200 OK")
      << "the server still serves";
  EXPECT_EQ(lark_.Stop(), 0);
}

TEST_F(DemoSite, TheFirstStartMovesRulesOfTheDefaultInstallationAndAddsTheDataAlias) {
  // A rule kept from an installation in the default folder, for a folder
  // that exists here as htdocs/private/.
  MakeDirs(lark_.dir / "htdocs/private");
  WriteFile(lark_.dir / "htdocs/private/note.txt", "private note");
  const std::string command = std::string(LARK_BIN_DIR) + "/larkuser rule " + (lark_.dir / "Data") +
                              " SERVER 'C:\\LARK\\HTDOCS\\PRIVATE\\' GET >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  EXPECT_EQ(StatusLine(Get(lark_.port, "/private/note.txt")), "HTTP/1.0 200 OK")
      << "the rule now names this folder, upper-cased with \"/\"";
  EXPECT_EQ(lark_.Stop(), 0);
  platform::IniFile ini(lark_.dir / "HTTPSERV.INI");
  EXPECT_EQ(ini.ReadString("Network", "DBInit", ""), "0");
  const std::string aliases = ReadFile(lark_.dir / "aliases.conf");
  EXPECT_NE(aliases.find("LARKSPIRE=PATH:" + lark_.dir.path() + "/Data/"), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("LARKDB=PATH:" + lark_.dir.path() + "/LarkDB/"), std::string::npos) << aliases;
  EXPECT_NE(aliases.find("LARKDATA=PATH:" + lark_.dir.path() + "/htdocs/DATABASE/"), std::string::npos) << aliases;
}

}  // namespace
}  // namespace lark::test
