// Many sessions on many threads at once, as the server runs them: each
// thread reads, locks and writes the same table through its own session;
// conflicts answer 10241 and nothing is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"

namespace dbe::test {
namespace {

class ThreadsTest : public EngineTest {};

TEST_F(ThreadsTest, SessionsOnThreadsShareTablesSafely) {
  Create(MakeDef("HITS", {{"PAGE", FieldType::Int32}, {"COUNT", FieldType::Int32}}, {1}));
  Create(MakeDef("LOG", {{"THREAD", FieldType::Int32}, {"N", FieldType::Int32}}, {1, 2}));
  constexpr int kPages = 4, kThreads = 12, kRounds = 40;
  Cursor* hits = Open("HITS");
  for (int p = 0; p < kPages; ++p) Insert(hits, {I(p), I(0)});
  std::atomic<int> failures{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Session* s = nullptr;
      Database* db = nullptr;
      Cursor* h = nullptr;
      Cursor* log = nullptr;
      if (StartSession(&s) != kOk || OpenDatabase(folder_, &db) != kOk ||
          OpenTable(db, "HITS", false, false, &h) != kOk || OpenTable(db, "LOG", false, false, &log) != kOk) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        // Count one hit on a page under its record lock, retrying while
        // another thread holds it.
        Record r;
        Status st;
        while ((st = GetRecordForKey(h, 0, {I((t + i) % kPages)}, LockReq::Write, &r)) == kRecordLocked) {
          std::this_thread::yield();
        }
        if (st != kOk || PutField(h, r, 2, I(r.Field(2).integer() + 1)) != kOk ||
            ModifyRecord(h, r, true) != kOk) {
          ++failures;
        }
        Record row;
        if (InitRecord(log, &row) != kOk || PutField(log, row, 1, I(t)) != kOk || PutField(log, row, 2, I(i)) != kOk) {
          ++failures;
        }
        while ((st = InsertRecord(log, row, LockReq::None)) == kRecordLocked) std::this_thread::yield();
        if (st != kOk) ++failures;
        std::uint32_t n = 0;
        if (GetRecordCount(log, &n) != kOk || n == 0) ++failures;
      }
      CloseSession(s);
      ++done;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(kThreads, done.load());
  std::int64_t total = 0;
  for (const Value& v : Column(hits, 2)) total += v.integer();
  EXPECT_EQ(kThreads * kRounds, total);
  std::uint32_t n = 0;
  ASSERT_TRUE(Ok(GetRecordCount(Open("LOG"), &n)));
  EXPECT_EQ(static_cast<std::uint32_t>(kThreads * kRounds), n);
}

}  // namespace
}  // namespace dbe::test
