// A library that keeps itself loaded at its exit stays mapped, even when
// the process exports an exit function of the same name (as the server's
// interface library does), and is the same instance when loaded again.
#include <gtest/gtest.h>

#include <string>

#include "lark/module.h"
#include "platform/library.h"

// Exported by the test program, so a library naming its exit function by
// address would get this one.
LARK_EXPORT void LarkModuleExit(void) {}

namespace {

using lark::platform::Library;

TEST(ModuleExit, TheLibraryKeptByItsExitStaysMappedAndLoadsAgainAsTheSameInstance) {
  const std::string dir = std::string(LARK_TEST_BIN_DIR) + "/modules";
  int (*calls)() = nullptr;
  {
    Library lib = Library::Load("KEEPSELF", nullptr, dir);
    ASSERT_TRUE(lib);
    calls = lib.Get<int (*)()>("KeepSelfCalls");
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 1);
  }
  EXPECT_EQ(lark::platform::LoadCount(dir + "/keepself.so"), 0);
  EXPECT_EQ(calls(), 2) << "still mapped after the last unload";
  Library again = Library::Load("KEEPSELF", nullptr, dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Get<int (*)()>("KeepSelfCalls"), calls);
  EXPECT_EQ(calls(), 3) << "the same instance, its state kept";
}

}  // namespace
