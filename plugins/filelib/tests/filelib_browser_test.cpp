// The file library's forms and uploads in headless Chromium (tests/browser/filelib.js)
// on a temporary demo instance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "browser.h"
#include "demo_instance.h"
#include "lark_process.h"

namespace lark::test {
namespace {

TEST(FileLibraryBrowser, SearchPasswordAdministratorAndUploadForms) {
  LarkProcess lark;
  ASSERT_EQ(InstallDemoSite(lark.dir.path(), lark.port), "");
  ::setenv("KZDRIVES", ("K=" + (lark.dir / "kzbbs")).c_str(), 1);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const BrowserRun run = RunBrowserScript(std::string(LARK_SOURCE_DIR) + "/plugins/filelib/tests/browser/filelib.js",
                                          "http://127.0.0.1:" + std::to_string(lark.port),
                                          lark.dir / "Data/board-passwords.txt", lark.dir / "kzbbs");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::test
