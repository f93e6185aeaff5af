// The page-script engine binding against a stand-in engine.
#include <gtest/gtest.h>

#include <string>

#include "binding_fixture.h"
#include "platform/library.h"
#include "pluginlib/template_fill.h"

using namespace lark::plugin;
using lark::test::ReadFile;

TEST_F(BindingTest, AnEngineAddedLaterIsBoundByTheNextCall) {
  // With no engine installed, Init answers 0 and every call falls back: MakeFile 0, HeapSize -1,
  // ThreadDone does nothing.
  EXPECT_EQ(InitPageEngineBinding(), 0);
  TemplateType tpl;
  ASSERT_TRUE(FillTemplateType(&tpl, nullptr, "templates/page.htm", 0, nullptr));
  std::string out = dir_ / "out.htm";
  char context[] = "ctx";
  EXPECT_EQ(EngineMakeFile(nullptr, &tpl, context, out.c_str()), 0);
  EXPECT_EQ(EngineHeapSize(), -1);
  EngineThreadDone();
  EXPECT_EQ(PageEngineLoaded(), 0);

  // The failed bind left count at 0, so the next engine call loads this library.
  Install("full", "weaver32.so");
  EXPECT_EQ(EngineMakeFile(nullptr, &tpl, context, out.c_str()), 1);
  EXPECT_EQ(ReadFile(out), "templates/page.htm|ctx");
  EXPECT_EQ(PageEngineLoaded(), 1);
  EXPECT_EQ(EngineHeapSize(), 4321);
  EngineThreadDone();
  EngineThreadDone();
  auto count =
      lark::platform::Library::LoadPath(Installed("weaver32.so")).Get<int (*)()>("StubEngineThreadDoneCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 2);
  // The handle taken for the counter was a temporary released at the end of its statement, so only
  // the binding's load remains counted.
  EXPECT_EQ(lark::platform::LoadCount(Installed("weaver32.so")), 1)
      << "bound once, however often it is called";

  FreePageEngineBinding();
  EXPECT_EQ(PageEngineLoaded(), 0);
  EXPECT_EQ(lark::platform::LoadCount(Installed("weaver32.so")), 0);
}

TEST_F(BindingTest, InitBindsAnEngineThatIsThere) {
  Install("full", "weaver32.so");
  // With the engine present Init binds at once, and BindPageEngine then finds it already bound.
  EXPECT_EQ(InitPageEngineBinding(), 1);
  EXPECT_EQ(BindPageEngine(), 1);
  EXPECT_EQ(PageEngineLoaded(), 1);
}
