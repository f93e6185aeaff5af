// The demo's forms as a visitor fills them, in a real browser
// (tests/browser/visitor_forms.js): the upload page reached through a
// login, registration and profile pages that refuse in words, a password
// change that is confirmed, a message saved unchanged that keeps its
// sender's address, and a multipost to the conferences its page names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// The password of a board user, from Data/board-passwords.txt.
std::string BoardPassword(const std::string& folder, const std::string& name) {
  const std::string passwords = ReadFile(folder + "/Data/board-passwords.txt");
  const std::size_t at = passwords.find(name + " ");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 1;
  return passwords.substr(from, passwords.find('\n', from) - from);
}

TEST(DemoVisitorBrowser, TheFormsAVisitorFillsSayWhatTheyNeedAndDid) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::unsetenv("KZDRIVES");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/server/tests/browser/visitor_forms.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port),
                                          BoardPassword(lark.dir.path(), "alice"),
                                          BoardPassword(lark.dir.path(), "admin"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
