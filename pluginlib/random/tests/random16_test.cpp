// The 16-bit generator: its sequence, its range, and large bounds.
#include "pluginlib/random16.h"

#include <gtest/gtest.h>

#include <set>

using lark::plugin::Random16;

TEST(Random16, StepsFromZeroThroughTheKnownStates) {
  Random16 r(0);
  EXPECT_EQ(r.Next(65536), 13849);  // with n = 65536 the draw is the state itself
  EXPECT_EQ(r.State(), 13849);
  EXPECT_EQ(r.Next(65536), 48742);
  r.SetState(0);
  EXPECT_EQ(r.Next(1), 0);
  EXPECT_EQ(r.State(), 13849);
}

TEST(Random16, SmallRangesAreCoveredAndLargeOnesNeverOverflow) {
  Random16 r(Random16::ClockSeed());
  std::set<int32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = r.Next(5);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 5);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 5u) << "0 to 4 each drawn";
  // The product passes 32 bits once n is above 32768.
  for (uint32_t state = 0; state < 65536; ++state) {
    r.SetState(static_cast<uint16_t>(state));
    const int32_t v = r.Next(100000);
    ASSERT_GE(v, 0) << state;
    ASSERT_LT(v, 100000) << state;
  }
  r.SetState(65535);
  EXPECT_EQ(r.Next(0), 0);
}
