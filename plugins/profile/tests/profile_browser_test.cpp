// The user profiles in headless Chromium (tests/browser/profile.js) on a
// temporary demo instance.
#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "site.h"

namespace lark::test {
namespace {

TEST(ProfileBrowser, RegisterUpdateTheNicknameAndChangeThePassword) {
  ProfileSite site;
  ASSERT_EQ(site.InstallError(), "");
  ASSERT_TRUE(site.Start()) << site.lark.Out() << site.lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/plugins/profile/tests/browser/profile.js",
                                          "http://127.0.0.1:" + std::to_string(site.lark.port));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(site.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
