// Diagnostic lines reach the installed sink as one line each.
#include "pluginlib/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lark::plugin;

namespace {
std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.emplace_back(line); }
}  // namespace

TEST(Log, LinesGoToTheSinkWithControlBytesMasked) {
  SetLogSink(Capture);
  LogLine("first");
  LogLine("forged\nsecond line\x1b");
  SetLogSink(nullptr);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[0], "first");
  EXPECT_EQ(g_lines[1], "forged?second line?");
}
