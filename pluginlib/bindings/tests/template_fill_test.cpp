// The template record: paths that fit are stored, longer ones are refused.
#include "pluginlib/template_fill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pluginlib/log.h"

using namespace lark::plugin;

namespace {
// The log lines the sink receives, in order.
std::vector<std::string> g_log;
void Capture(const char* line) { g_log.emplace_back(line); }
int32_t Callback(SERVERDATA*, int32_t, char*, void*, char*) { return 1; }
}  // namespace

TEST(FillTemplateType, StoresAPathThatFitsAndRefusesALongerOne) {
  TokenEntry table[2] = {{1, "$A"}, {2, "$B"}};
  TemplateType rec;
  // Filling with 'x' makes fields the function does not set, such as IncludePrefix, show the
  // zeroing.
  std::memset(&rec, 'x', sizeof rec);

  // 127 characters plus the NUL fill Path exactly; one more character is refused.
  std::string fits(127, 'p');
  EXPECT_TRUE(FillTemplateType(&rec, Callback, fits, 2, table));
  EXPECT_EQ(std::string(rec.Path), fits);
  EXPECT_EQ(rec.Callback, &Callback);
  EXPECT_EQ(rec.TokenCount, 2);
  EXPECT_EQ(rec.Tokens, table);
  EXPECT_STREQ(rec.IncludePrefix, "");

  SetLogSink(Capture);
  EXPECT_FALSE(FillTemplateType(&rec, Callback, std::string(128, 'p'), 2, table));
  // Three bytes would fit, but the embedded NUL is refused.
  EXPECT_FALSE(FillTemplateType(&rec, Callback, std::string("a\0b", 3), 2, table));
  SetLogSink(nullptr);
  // Each refusal zeroes Path, so no earlier path survives; Tokens is still set because it is
  // assigned before the length check.
  EXPECT_STREQ(rec.Path, "") << "a refused path opens nothing";
  EXPECT_EQ(rec.Tokens, table);
  // One log line for each refused path.
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_NE(g_log[0].find("refused"), std::string::npos);
}
