// The demo site served by lark started on the instance without KZDRIVES:
// the board through the instance's own drive map.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

struct Visitor {
  std::string source;
  std::string auth;
};

class DemoMarkup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    ::unsetenv("KZDRIVES");
    demo_ = {"127.0.0.2", Base64("DEMO:" + DemoPassword(lark_.dir.path()))};
    const std::string passwords = ReadFile(lark_.dir / "Data/board-passwords.txt");
    const std::size_t at = passwords.find("alice ");
    ASSERT_NE(at, std::string::npos);
    alice_ = {"127.0.0.3", Base64("alice:" + passwords.substr(at + 6, passwords.find('\n', at) - at - 6))};
    leak_ = {"127.0.0.4", Base64("leak:leak-word")};
  }

  std::string Send(const Visitor& v, const std::string& method, const std::string& path, const std::string& body = {}) {
    std::string request = method + " " + path + " HTTP/1.0\r\n";
    if (!v.auth.empty()) request += "Authorization: Basic " + v.auth + "\r\n";
    if (method == "POST")
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\n";
    return ExchangeFrom(v.source, lark_.port, request + "\r\n" + body);
  }

  LarkProcess lark_;
  const Visitor anonymous_{"127.0.0.1", ""};
  Visitor demo_, alice_, leak_;
};

// lark started on the instance as an operator's service would start it,
// without KZDRIVES: the drive map kept with the instance serves the board;
// KZDRIVES, when set, takes its place.
TEST_F(DemoMarkup, TheBoardIsServedWithoutTheVariableThroughTheInstancesDriveMap) {
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string conf = Send(anonymous_, "GET", "/$FORUMS.conf");
  EXPECT_EQ(StatusLine(conf), "HTTP/1.0 200 OK") << conf;
  EXPECT_NE(conf.find("class=\"name\">GENERAL<"), std::string::npos) << conf;
  const std::string dir = Send(anonymous_, "GET", "/$FILELIB.dir");
  EXPECT_EQ(StatusLine(dir), "HTTP/1.0 200 OK") << dir;
  EXPECT_NE(dir.find("/$FILELIB.files.GAMES.*.20"), std::string::npos) << dir;
  EXPECT_EQ(lark_.Stop(), 0);
  EXPECT_EQ((lark_.Out() + lark_.Err()).find("TallowbrookInit"), std::string::npos) << lark_.Out() << lark_.Err();

  // KZDRIVES, when set, takes the place of the instance's map.
  const std::string ini = ReadFile(lark_.dir / "HTTPSERV.INI");
  const std::string board = lark_.dir / "kzbbs";
  const std::size_t at = ini.find("Drives=K=" + board + "\n");
  ASSERT_NE(at, std::string::npos) << ini;
  WriteFile(lark_.dir / "HTTPSERV.INI", ini.substr(0, at) + "Drives=K=" + (lark_.dir / "nowhere") +
                                            ini.substr(ini.find('\n', at)));
  ::setenv("KZDRIVES", ("K=" + board).c_str(), 1);
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  const std::string again = Send(anonymous_, "GET", "/$FORUMS.conf");
  ::unsetenv("KZDRIVES");
  EXPECT_EQ(StatusLine(again), "HTTP/1.0 200 OK") << again;
  EXPECT_EQ(lark_.Stop(), 0);
}

// Without any drive map the board's start fails: one log line names the
// folder and the unmapped drive, however often the plug-ins retry.
TEST_F(DemoMarkup, AStartWithoutTheDriveMapNamesTheDriveAndTheFolderOnce) {
  const std::string ini = ReadFile(lark_.dir / "HTTPSERV.INI");
  const std::size_t at = ini.find("\nDrives=");
  ASSERT_NE(at, std::string::npos) << ini;
  WriteFile(lark_.dir / "HTTPSERV.INI", ini.substr(0, at) + ini.substr(ini.find('\n', at + 1)));
  ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  // The request's engine start is tried 15 times, a second apart.
  platform::UniqueFd c = Connect(lark_.port);
  ASSERT_TRUE(c);
  SendAll(c.get(), "GET /$FILELIB.dir HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(ReadAll(c.get(), 120000)), "HTTP/1.0 404 Not Found");
  EXPECT_EQ(lark_.Stop(), 0);
  const std::string log = lark_.Out() + lark_.Err();
  const std::string line = "kz: TallowbrookInit: the system folder K:\\";
  const std::size_t first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once, not at every try: " << log;
  const std::string text = log.substr(first, log.find('\n', first) - first);
  EXPECT_NE(text.find("drive K: is not in the drive map"), std::string::npos) << text;
}

}  // namespace
}  // namespace lark::test
