// flipgame.so exports exactly its plug-in entry points, its token callback
// and the loading contract's functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "exported_names.h"

namespace {

TEST(FlipgameModule, ExportsExactlyTheSevenEntryPoints) {
  const std::set<std::string> expected{"MAKEPAGE", "POSTBEGIN",      "POSTRESUME",    "POSTEND",
                                       "WDISPATCH", "LarkModuleInit", "LarkModuleExit"};
  EXPECT_EQ(lark::test::ExportedSymbols(std::string(LARK_BIN_DIR) + "/flipgame.so"), expected);
}

}  // namespace
