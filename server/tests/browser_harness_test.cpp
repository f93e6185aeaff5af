// The real-browser harness (testsupport/browser/) against the demo site:
// Chromium reads the home page, is refused the members' folder without a
// login and shown it with DEMO's, and reaches nothing but loopback.
#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "lark_process.h"

namespace lark::test {
namespace {

TEST(BrowserHarness, ReadsTheDemoSiteLogsInAndReachesNothingOutside) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  const BrowserRun run =
      RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/testsupport/browser/selftest.js",
                       "http://127.0.0.1:" + std::to_string(lark.port), lark.dir / "Data/demo-password.txt");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
