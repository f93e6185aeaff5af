// The console window's placement: defaults, and what Exit stores.
#include "console/model/placement.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace lark::console {
namespace {

using lark::test::ReadFile;
using lark::test::WriteFile;

// With no file, ReadPlacement gives a window at 5,5 sized 435 by 300 in state 0. After the file is
// written, the same IniFile object returns the new values. So each ReadPlacement call sees what is
// on disk at that moment.
TEST(Placement, DefaultsAndStoredValues) {
  lark::test::TempDir dir;
  platform::IniFile ini(dir / "HTTPSERV.INI");
  Placement p = ReadPlacement(ini);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 5);
  EXPECT_EQ(p.width, 435);
  EXPECT_EQ(p.height, 300);
  EXPECT_EQ(p.state, 0);
  // WindowY=-8 checks that a negative coordinate is read back as it is.
  WriteFile(dir / "HTTPSERV.INI", "[General]\nWindowX=40\nWindowY=-8\nWindowWidth=800\nWindowHeight=600\nWindowState=7\n");
  p = ReadPlacement(ini);
  EXPECT_EQ(p.y, -8);
  EXPECT_EQ(p.width, 800);
  EXPECT_EQ(p.state, 7);
}

// Every case starts from the file holding 1,2,3,4 and Tab=0, and passes the rectangle
// 10,20,500,400 with tab 3. In the Normal state, width and height are always written, and x and y
// only when withPosition is true. Maximized and Minimized keep the old rectangle. In all four
// cases Tab becomes 3 and WindowState stays 1, although the placement passed carries state 0.
TEST(Placement, ExitStoresTheRectangleOnlyInTheNormalState) {
  struct Case {
    ShowState state;
    bool withPosition;
    const char* expected;
  };
  const char* before = "[General]\nWindowX=1\nWindowY=2\nWindowWidth=3\nWindowHeight=4\nWindowState=1\nTab=0\n";
  const Case cases[] = {
      {ShowState::Normal, true,
       "[General]\nWindowX=10\nWindowY=20\nWindowWidth=500\nWindowHeight=400\nWindowState=1\nTab=3\n"},
      {ShowState::Normal, false,
       "[General]\nWindowX=1\nWindowY=2\nWindowWidth=500\nWindowHeight=400\nWindowState=1\nTab=3\n"},
      {ShowState::Maximized, true,
       "[General]\nWindowX=1\nWindowY=2\nWindowWidth=3\nWindowHeight=4\nWindowState=1\nTab=3\n"},
      {ShowState::Minimized, true,
       "[General]\nWindowX=1\nWindowY=2\nWindowWidth=3\nWindowHeight=4\nWindowState=1\nTab=3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    lark::test::TempDir dir;
    WriteFile(dir / "HTTPSERV.INI", before);
    platform::IniFile ini(dir / "HTTPSERV.INI");
    // The Placement fields are x, y, width, height, state, in that order.
    ASSERT_TRUE(StoreAtExit(ini, c.state, Placement{10, 20, 500, 400, 0}, c.withPosition, 3));
    EXPECT_EQ(ReadFile(dir / "HTTPSERV.INI"), c.expected);
  }
}

}  // namespace
}  // namespace lark::console
