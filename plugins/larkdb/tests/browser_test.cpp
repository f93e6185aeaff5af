// The demo's database pages and their continent form in headless Chromium
// (tests/browser/continent.js) on a temporary demo instance.
#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "lark_process.h"

namespace lark::test {
namespace {

TEST(LarkdbBrowser, TheContinentFormAndTheLinksBetweenThePages) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/plugins/larkdb/tests/browser/continent.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
