// The table of failed password checks: five failures within a minute stop
// the checks of that address until a minute after its last failure, and the
// table keeps a bounded number of addresses, dropping the oldest first.
#include <gtest/gtest.h>

#include "engine/login_throttle.h"

using lark::server::LoginThrottle;
using Verdict = LoginThrottle::Verdict;

TEST(LoginThrottle, FiveFailuresWithinAMinuteBlockUntilAMinuteAfterTheLast) {
  LoginThrottle t;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(t.Admit(1, i * 14000), Verdict::kCheck) << i;
    t.Failed(1, i * 14000);
  }
  EXPECT_EQ(t.Admit(1, 56000), Verdict::kRefuseFirst);
  EXPECT_EQ(t.Admit(1, 56001), Verdict::kRefuse);
  EXPECT_EQ(t.Admit(2, 56001), Verdict::kCheck) << "another address";
  EXPECT_EQ(t.Admit(1, 56000 + 59999), Verdict::kRefuse);
  EXPECT_EQ(t.Admit(1, 56000 + 60000), Verdict::kCheck);
  t.Failed(1, 116000);
  EXPECT_EQ(t.Admit(1, 116001), Verdict::kCheck) << "one new failure after the block is not five";
}

TEST(LoginThrottle, FailuresSpreadOverMoreThanAMinuteNeverBlock) {
  LoginThrottle t;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(t.Admit(7, i * 15001), Verdict::kCheck) << i;
    t.Failed(7, i * 15001);
  }
}

TEST(LoginThrottle, TheTableIsBoundedAndDropsTheOldestFirst) {
  LoginThrottle t;
  for (int k = 0; k < 5; ++k) t.Failed(1, k);  // address 1 blocked, its failures the oldest
  for (uint32_t a = 2; a < 2 + LoginThrottle::kCapacity; ++a) t.Failed(a, 1000 + a);
  EXPECT_EQ(t.Size(), LoginThrottle::kCapacity);
  EXPECT_EQ(t.Admit(1, 5000), Verdict::kCheck) << "dropped to make room";
  EXPECT_EQ(t.Admit(2, 5000), Verdict::kCheck);
}
