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

TEST(ForumsBrowser, SearchFormMessageAndThread) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/plugins/forums/tests/browser/forums.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

TEST(ForumsBrowser, PostReplyAndMail) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/plugins/forums/tests/browser/posting.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port),
                                          lark.dir / "Data/board-passwords.txt");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
