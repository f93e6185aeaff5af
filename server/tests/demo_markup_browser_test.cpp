// Stored scripts in a real browser (tests/browser/stored_script.js): a
// message whose Internet address would add an attribute to the reply form,
// read through the reply form's template, and a guestbook entry whose name
// and message hold script tags, asked for with a template of the shared
// database folder and with the guestbook's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// DEMO posts from an address of its own: an address that sent a login is
// asked for it again.
std::string PostForm(int port, const std::string& path, const std::string& body, const std::string& auth = {}) {
  std::string request = "POST " + path + " HTTP/1.0\r\n";
  if (!auth.empty()) request += "Authorization: Basic " + auth + "\r\n";
  request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
  return ExchangeFrom(auth.empty() ? "127.0.0.1" : "127.0.0.2", port, request);
}

TEST(DemoMarkupBrowser, AStoredScriptRunsNeitherOnTheReplyFormNorOnAnyGuestbookPage) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::unsetenv("KZDRIVES");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  const std::string message = PostForm(
      lark.port, "/$FORUMS.post.0.read",
      "CONF=GENERAL&FROM=Friendly&TO=ALL&SUBJ=hi&TEXT=hello&EMAIL=" +
          FormEncoded("x type=image src=/nx onerror=document.body.innerHTML=/XSS-RAN/.source x"));
  ASSERT_EQ(StatusLine(message), "HTTP/1.0 200 OK") << message;
  const std::size_t num = message.find("class=\"num\">");
  ASSERT_NE(num, std::string::npos) << message;
  const std::string n = message.substr(num + 12, message.find('<', num) - num - 12);

  const std::string entry = PostForm(
      lark.port, "/$LARKDB.add.added.GUEST_ADD",
      "ID=300&NAME=" + FormEncoded("<img src=/nx onerror=window.xssRan=1>") +
          "&MESSAGE=" + FormEncoded("<svg onload=document.body.innerHTML=/XSS-RAN/.source>"),
      Base64("DEMO:" + DemoPassword(lark.dir.path())));
  ASSERT_EQ(StatusLine(entry), "HTTP/1.0 200 OK") << entry;

  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/server/tests/browser/stored_script.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port),
                                          "/$FORUMS.read.GENERAL." + n + ".post", "/$LARKDB.query.list.GUESTBOOK",
                                          "/$LARKDB.query.city.GUESTBOOK", "/$LARKDB.query.guestbook.GUESTBOOK");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
