// Counted allocations: the runtime's realloc and owning pointers.
#include "pluginlib/counted.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace lark;
using namespace lark::plugin;

TEST(Counted, ReallocFollowsTheRuntimeRules) {
  // Every step below is checked against the counting allocator's running total.
  int64_t before = mem::GetAllocatedMemory();

  void* p = CountedRealloc(nullptr, 10);  // null block: allocates
  ASSERT_NE(p, nullptr);
  EXPECT_GT(mem::GetAllocatedMemory(), before);
  std::memcpy(p, "abcdefghij", 10);

  void* q = CountedRealloc(p, 4);  // smaller: the first 4 bytes move
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
  // BlockSize answers 0 for the freed old block.
  EXPECT_EQ(mem::BlockSize(p), 0u) << "the old block is freed";

  // With a zero pause and 1000 forced failures, allocation fails at once. A realloc then answers
  // null and leaves q holding its bytes.
  mem::FailNextAttemptsForTest(1000);
  mem::SetRetryPauseForTest(0);
  EXPECT_EQ(CountedRealloc(q, 100), nullptr);
  // The defaults are restored so that later tests allocate normally.
  mem::FailNextAttemptsForTest(0);
  mem::SetRetryPauseForTest(100);
  EXPECT_EQ(std::memcmp(q, "abcd", 4), 0) << "a failed realloc leaves the block";

  EXPECT_EQ(CountedRealloc(q, 0), nullptr);  // size 0 frees
  // After the free the total is back where it started, and GetHeapBytes reports that same figure
  // as an int32_t.
  EXPECT_EQ(mem::GetAllocatedMemory(), before);
  EXPECT_EQ(GetHeapBytes(), static_cast<int32_t>(before));
}

TEST(Counted, OwningPointersGiveTheirBytesBack) {
  struct Record {
    int a = 7;
    char text[100] = {};
  };
  int64_t before = mem::GetAllocatedMemory();
  {
    // The record is built with its default members in a counted block, and CountedPtr destroys and
    // frees it at the end of the scope.
    CountedPtr<Record> r = MakeCounted<Record>("Record");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->a, 7);
    // The total grows by at least the record's size.
    EXPECT_GE(mem::GetAllocatedMemory(), before + int64_t(sizeof(Record)));
  }
  // Leaving the scope gave every byte back.
  EXPECT_EQ(mem::GetAllocatedMemory(), before);
}

TEST(Counted, SharedRecordsAndBuffersAreCountedAndRefusedWhenMemoryIsShort) {
  struct Record {
    int a = 7;
  };
  const int64_t before = mem::GetAllocatedMemory();
  {
    // allocate_shared puts the record and its reference count in one counted block; `other` shares
    // that block.
    std::shared_ptr<Record> r = MakeCountedShared<Record>("Record");
    ASSERT_TRUE(r);
    std::shared_ptr<Record> other = r;
    CountedBuffer b = MakeCountedBuffer(300, "buffer");
    ASSERT_TRUE(b);
    EXPECT_GE(mem::GetAllocatedMemory(), before + 300 + int64_t(sizeof(Record)));
    r.reset();
    // Resetting one reference leaves the record alive while `other` holds it.
    EXPECT_EQ(other->a, 7) << "the record lives while a reference does";
  }
  // Both references and the buffer are gone, so the total returns to its start.
  EXPECT_EQ(mem::GetAllocatedMemory(), before);

  mem::SetRetryPauseForTest(0);
  mem::FailNextAttemptsForTest(1000);
  // With every allocation failing, MakeCountedShared catches bad_alloc and answers null, and the
  // buffer comes back null too.
  EXPECT_EQ(MakeCountedShared<Record>("Record"), nullptr);
  EXPECT_EQ(MakeCountedBuffer(10, "buffer"), nullptr);
  mem::FailNextAttemptsForTest(0);
  mem::SetRetryPauseForTest(100);
  // The failed attempts left no bytes counted.
  EXPECT_EQ(mem::GetAllocatedMemory(), before);
}
