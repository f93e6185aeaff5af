// The byte queue: bounded appends, line search and compaction.
#include "engine/byte_queue.h"

#include <gtest/gtest.h>

#include <string>

using lark::server::ByteQueue;

TEST(ByteQueue, AppendFailsWholeWhenItDoesNotFitAndCompactionMakesRoom) {
  ByteQueue q(16);
  EXPECT_TRUE(q.Append("0123456789"));
  EXPECT_FALSE(q.Append("abcdefgh")) << "nothing of a text that does not fit";
  EXPECT_EQ(q.view(), "0123456789");
  q.Consume(9);  // read position past half the capacity
  EXPECT_TRUE(q.Append("abcdefgh")) << "compaction moves the unread byte to the front";
  EXPECT_EQ(q.view(), "9abcdefgh");
  EXPECT_EQ(q.Find('c'), 4u);
  EXPECT_EQ(q.Find('z'), 0u);
  q.Consume(100);
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.room(), 16u);
}
