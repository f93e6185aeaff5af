// The counting allocator: totals, invalid blocks, reallocation and retries.
#include "support/counting_alloc.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lark::mem;

// The running total must rise by each block's reported size, not by the size asked for, and come
// back exactly to its start once every block is freed.
TEST(CountingAlloc, TotalFollowsEveryBlockAndReturnsToItsStart) {
  const int64_t start = GetAllocatedMemory();
  void* zero = GetMem(0);
  ASSERT_NE(zero, nullptr);
  // Even a request of 0 bytes yields a real block of at least 16 bytes, and that block is counted
  // in the total.
  EXPECT_GE(BlockSize(zero), 16u);
  EXPECT_EQ(GetAllocatedMemory(), start + int64_t(BlockSize(zero)));
  void* a = GetMem(100, "test");
  std::memset(a, 'a', 100);
  // The first 100 bytes must carry over to the new block, and the old pointer stops being a block,
  // so BlockSize reports 0 for it.
  void* b = ReallocMem(a, 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(b, std::string(100, 'a').data(), 100), 0);
  EXPECT_EQ(BlockSize(a), 0u) << "the old block is gone";
  EXPECT_EQ(FreeMem(b), 0);
  EXPECT_EQ(FreeMem(zero), 0);
  EXPECT_EQ(GetAllocatedMemory(), start);
}

TEST(CountingAlloc, FreeingWhatIsNotABlockChangesNothing) {
  void* a = GetMem(64);
  const int64_t total = GetAllocatedMemory();
  int onStack = 0;
  // FreeMem answers 1 for a stack address, an address inside a block and null, and answers 0 only
  // for the start of a live block.
  EXPECT_EQ(FreeMem(&onStack), 1);
  EXPECT_EQ(FreeMem(static_cast<char*>(a) + 1), 1);
  EXPECT_EQ(FreeMem(nullptr), 1);
  EXPECT_EQ(GetAllocatedMemory(), total);
  EXPECT_EQ(FreeMem(a), 0);
  EXPECT_EQ(FreeMem(a), 1) << "a second free is refused";
}

TEST(CountingAlloc, RetriesWhileTheHeapRefuses) {
  // With no pause between retries, the 150 forced failures pass quickly; the pause is set back to
  // 100 at the end.
  SetRetryPauseForTest(0);
  FailNextAttemptsForTest(150);
  void* p = GetMem(10);
  EXPECT_NE(p, nullptr) << "the 151st attempt succeeds";
  FreeMem(p);
  // 151 failures use up every retry, so the call gives null.
  FailNextAttemptsForTest(151);
  EXPECT_EQ(GetMem(10), nullptr);
  void* old = GetMem(8);
  FailNextAttemptsForTest(151);
  EXPECT_EQ(ReallocMem(old, 64), nullptr);
  EXPECT_GT(BlockSize(old), 0u) << "a failed reallocation keeps the old block";
  FreeMem(old);
  SetRetryPauseForTest(100);
}

TEST(CountingAlloc, NameKeepsThirtyTwoCharacters) {
  // A name of 40 characters is kept as its first 32.
  SetAllocatorName(std::string(40, 'n'));
  EXPECT_EQ(AllocatorName(), std::string(32, 'n'));
}
