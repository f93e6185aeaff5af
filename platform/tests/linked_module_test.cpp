// A library both linked by the program and loaded through the loader is
// one instance, initialised once.
#include <gtest/gtest.h>

#include "platform/library.h"

extern "C" int LinkedModInits(void);
extern "C" int LinkedModBump(void);

TEST(LinkedModule, LinkedAndLoadedByNameAreOneInstance) {
  using namespace lark::platform;
  EXPECT_EQ(LinkedModInits(), 0) << "linking alone runs no init";
  std::string err;
  Library lib = Library::LoadPath(std::string(TEST_MODULE_DIR) + "/linkedmod.so", &err);
  ASSERT_TRUE(lib) << err;
  EXPECT_EQ(LinkedModInits(), 1) << "the first load through the loader runs init";
  auto bump = lib.Get<int (*)()>("LinkedModBump");
  ASSERT_EQ(bump, &LinkedModBump);
  EXPECT_EQ(LinkedModBump(), 1);
  EXPECT_EQ(bump(), 2) << "one counter: one instance";
  Library again = Library::LoadPath(std::string(TEST_MODULE_DIR) + "/linkedmod.so");
  EXPECT_EQ(LinkedModInits(), 1);
}
