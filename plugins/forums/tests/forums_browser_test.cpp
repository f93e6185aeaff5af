// The message board in headless Chromium (tests/browser/forums.js and
// posting.js) on a temporary demo instance.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// Reading first (forums.js: the search form, a message and its thread),
// then posting (posting.js: a message, a reply and a mail), on one instance.
TEST(ForumsBrowser, ReadThenPostReplyAndMail) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const std::string scripts = std::string(LARK_SOURCE_DIR) + "/plugins/forums/tests/browser/";
  const std::string base = "http://127.0.0.1:" + std::to_string(lark.port);
  const BrowserRun reading = RunBrowserScript(scripts + "forums.js", base);
  EXPECT_EQ(reading.status, 0) << reading.output;
  const BrowserRun posting = RunBrowserScript(scripts + "posting.js", base, lark.dir / "Data/board-passwords.txt");
  EXPECT_EQ(posting.status, 0) << posting.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
