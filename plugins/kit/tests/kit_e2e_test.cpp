// The library in the running server, on an instance the demo installer
// made: a page of the document root (with a banner line, a picture chosen
// among the demo's and a visit logged in temp/), and the demo's members'
// page with DEMO's name, nick and visit count. The anonymous requests come first:
// once the address has logged in, the realm store asks it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

std::string Get(int port, const std::string& path, const std::string& auth = {}) {
  std::string request = "GET " + path + " HTTP/1.0\r\n";
  if (!auth.empty()) request += "Authorization: Basic " + Base64(auth) + "\r\n";
  return Exchange(port, request + "\r\n");
}

// The text of the element with that id ("<span id="ID">text</span>").
std::string Element(const std::string& page, const std::string& id) {
  const std::string open = "id=\"" + id + "\">";
  const std::size_t at = page.find(open);
  if (at == std::string::npos) return "(no " + id + ")";
  const std::size_t from = at + open.size();
  return page.substr(from, page.find('<', from) - from);
}

TEST(KitServer, APageAndTheDemosMembersPage) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  const std::string password = DemoPassword(lark.dir.path());
  WriteFile(lark.dir / "htdocs/kit-check.htm", "<$KIT.intoft 70>/<$KIT.word 2 alpha beta gamma>");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  const std::string check = Get(lark.port, "/kit-check.htm");
  EXPECT_EQ(StatusLine(check), "HTTP/1.0 200 OK") << check;
  EXPECT_EQ(Body(check), "5'10\"/beta");

  const std::string pub = Get(lark.port, "/kit.html");
  EXPECT_EQ(StatusLine(pub), "HTTP/1.0 200 OK") << pub;
  EXPECT_EQ(Body(pub).find("<$"), std::string::npos) << pub;
  EXPECT_EQ(Element(Body(pub), "feet"), "5'10\"");
  // The instance's folder has lower-case letters: the upper-cased homedir
  // in front of banners.txt and img/*.gif is found only without case.
  ASSERT_NE(lark.dir.path().find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  std::string banner = Element(Body(pub), "banner");
  ASSERT_FALSE(banner.empty()) << pub;
  if (banner.back() == '\n') banner.pop_back();
  std::istringstream banners(ReadFile(lark.dir / "htdocs/banners.txt"));
  bool known = false;
  for (std::string line; std::getline(banners, line);) known = known || line == banner;
  EXPECT_TRUE(known) << banner;
  std::smatch picture;
  const std::string body = Body(pub);
  ASSERT_TRUE(std::regex_search(body, picture, std::regex("id=\"picture\" src=\"img/([^\"]+\\.gif)\""))) << pub;
  EXPECT_TRUE(std::filesystem::is_regular_file(lark.dir / ("htdocs/img/" + picture[1].str()))) << picture[1];
  EXPECT_NE(ReadFile(lark.dir / "temp/visits.log").find("kit.html day "), std::string::npos);

  const std::string first = Body(Get(lark.port, "/members/kit.html", "demo:" + password));
  const std::string second = Body(Get(lark.port, "/members/kit.html", "DEMO:" + password));
  EXPECT_EQ(Element(first, "name"), "DEMO") << first;
  EXPECT_EQ(Element(first, "nick"), "Skylark");
  const int visits = std::atoi(Element(first, "visits").c_str());
  EXPECT_GE(visits, 1) << first;
  EXPECT_EQ(std::atoi(Element(second, "visits").c_str()), visits + 1) << second;
  EXPECT_EQ(second.find("<$"), std::string::npos) << second;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
