// The processor list: entries from the affinity mask, the choice of entry.
#include "pluginlib/cpu_list.h"

#include <gtest/gtest.h>

using namespace lark::plugin;

TEST(CpuList, EntriesComeFromBitsZeroToFifteenInOrder) {
  struct Case {
    uint64_t mask;
    int count;
    int entry;
    int cpu;  // CpuForEntry(entry)
  } cases[] = {
      {(1u << 2) | (1u << 5) | (1u << 7), 3, 4, 5},  // 4 mod 3 = 1: processor 5
      {(1u << 2) | (1u << 5) | (1u << 7), 3, 0, 2},
      {1u << 3, 1, 1, -1},  // one processor: nobody moves
      {0, 0, 1, -1},
      {0xFFFFFull, 16, 17, 1},  // bits above 15 are not used
      {(1ull << 40) | 1, 1, 1, -1},
  };
  for (const Case& c : cases) {
    InitCpuListFromMask(c.mask);
    EXPECT_EQ(CpuListCount(), c.count) << std::hex << c.mask;
    EXPECT_EQ(CpuForEntry(c.entry), c.cpu) << std::hex << c.mask;
  }
  InitCpuListFromMask(1u << 3);
  EXPECT_FALSE(SetThreadCpu(1)) << "a single processor changes nothing";
}

TEST(CpuList, ReadsTheProcessAffinity) {
  EXPECT_TRUE(InitCpuList());
  EXPECT_GE(CpuListCount(), 1);
}
