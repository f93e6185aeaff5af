// kit.so as the engine loads it: exactly the library's four entries are
// exported.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exported_names.h"

namespace {

TEST(KitModule, ExportsExactlyItsFourEntries) {
  const auto found = lark::test::ExportedSymbols(std::string(LARK_BIN_DIR) + "/kit.so");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::set<std::string>{"GETTEMPLATE", "KITDISPATCH", "LarkModuleInit", "LarkModuleExit"}));
}

}  // namespace
