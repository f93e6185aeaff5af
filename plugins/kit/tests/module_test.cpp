// kit.so as the engine loads it: exactly the library's four entries are
// exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(KitModule, ExportsExactlyItsFourEntries) {
  const std::string cmd = std::string("nm -D --defined-only ") + LARK_BIN_DIR + "/kit.so";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> found;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
    const std::size_t sp = l.rfind(' ');
    if (sp != std::string::npos) found.insert(l.substr(sp + 1));
  }
  ASSERT_EQ(::pclose(p), 0);
  EXPECT_EQ(found, (std::set<std::string>{"GETTEMPLATE", "KITDISPATCH", "LarkModuleInit", "LarkModuleExit"}));
}

}  // namespace
