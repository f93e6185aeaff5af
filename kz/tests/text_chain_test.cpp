// Text chains on a fresh record file: records filled to 250, lines across
// records, the address line, skipping, placeholders, the 1000-line limit,
// packing in a copy, freeing with reference counts, and a refused hold.
#include "kz/text_chain.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kz/area_format.h"
#include "kz/engine_lock.h"
#include "kz/io_state.h"
#include "kz/le_view.h"
#include "kz/line_packing.h"
#include "kz/msg_buffer.h"
#include "support/dataset.h"
#include "support/peer.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::ReadBytes;

namespace {

using TextRecord = std::array<uint8_t, kTextRecordSize>;

// Each test gets a fresh record file in its own temporary directory and holds the engine lock. The
// helpers read and write records directly, so the tests can check the exact layout that the chain
// functions produce.
class TextChainTest : public kz_test::EngineTest {
 protected:
  // The file is created with a 128-byte user header and no records, truncating any earlier file,
  // so record numbers start from the first one allocated.
  void SetUp() override {
    EngineTest::SetUp();
    path_ = dir_ / "TEXT.MSG";
    ASSERT_TRUE(f_.Create(path_, kTextRecordSize, 128, 0, CreateMode::kTruncate));
  }
  // If the read fails, the test is marked failed and a zeroed record is returned; its link is 0,
  // so any walk over it stops.
  TextRecord Rec(int32_t n) {
    TextRecord r{};
    EXPECT_TRUE(f_.Read(n, r));
    return r;
  }
  // A link of 0 ends a chain, and every walk in these tests relies on that.
  static int32_t Next(const TextRecord& r) { return ConstByteView(r).I32(textblock::kNext); }
  static std::string Piece(const TextRecord& r) {
    return std::string(ConstByteView(r).PStr(textblock::kPiece, 251));
  }
  // Writes one record by hand: reference count, piece, next.
  int32_t Put(std::string_view piece, int32_t next, uint8_t refs = 1) {
    // Allocate chooses the record number, which may come from the free chain. Callers therefore
    // build chains back to front, passing each returned number as the next piece's link.
    int32_t n = f_.Allocate();
    TextRecord r{};
    ByteView v(r);
    v.SetU8(textblock::kRefCount, refs);
    v.SetPStr(textblock::kPiece, 251, piece);
    v.SetI32(textblock::kNext, next);
    EXPECT_TRUE(f_.Write(n, r));
    return n;
  }
  // With skip set, the first line is dropped: the address when there is one, otherwise the first
  // body line.
  std::vector<std::string> Read(int32_t head, bool skip) {
    Buffer b;
    ReadTextChain(f_, head, b.msg, skip);
    return b.Lines();
  }

  // Members are destroyed in reverse order, so f_ is closed before dir_ removes the directory, and
  // lock_ is released last.
  EngineLock lock_;
  lark::test::TempDir dir_;
  std::string path_;
  RecordFile f_;
};

}  // namespace

// A record holds 250 bytes of text. A 249-character line plus its CR fills exactly one record. At
// 250 characters the CR spills into a second record, and 255 characters still fit in two.
TEST_F(TextChainTest, RecordsFillTo250AndLinesContinueAcrossThem) {
  struct Case {
    std::size_t length;
    int records;
  };
  for (Case c : {Case{249, 1}, Case{250, 2}, Case{251, 2}, Case{255, 2}}) {
    Buffer b;
    std::string line(c.length, 'q');
    AddLine(b.msg, line);
    int32_t head = WriteTextChain(f_, b.msg, false);
    ASSERT_NE(head, 0) << c.length;
    int records = 0;
    // A freshly written chain has a reference count of 1 in every record.
    for (int32_t r = head; r != 0; r = Next(Rec(r))) {
      ++records;
      EXPECT_EQ(Rec(r)[textblock::kRefCount], 1);
    }
    EXPECT_EQ(records, c.records) << c.length;
    EXPECT_EQ(Piece(Rec(head)).size(), std::min<std::size_t>(250, c.length + 1)) << c.length;
    // A line of 249 and its CR fill one record whose link is 0.
    if (c.length == 249) {
      EXPECT_EQ(Next(Rec(head)), 0);
      EXPECT_EQ(Piece(Rec(head)), line + "\r");
    }
    // Every length here is at most 255, so the whole line comes back, joined from both records.
    EXPECT_EQ(Read(head, false), std::vector<std::string>{std::string(std::min<std::size_t>(c.length, 255), 'q')});
  }
}

// A 255-character address is stored cut to 249 characters so that it, with its CR, fills the first
// record exactly.
TEST_F(TextChainTest, AddressKeepsItsSeparatorAndIsTheFirstLine) {
  Buffer b;
  std::string address(255, 'a');
  AddIAddr(b.msg, address);
  AddLine(b.msg, "body");
  int32_t head = WriteTextChain(f_, b.msg, true);
  ASSERT_NE(head, 0);
  EXPECT_EQ(Piece(Rec(head)), std::string(249, 'a') + "\r") << "cut to 249 plus its CR";
  EXPECT_EQ(Read(head, false), (std::vector<std::string>{std::string(249, 'a'), "body"}));
  EXPECT_EQ(Read(head, true), std::vector<std::string>{"body"});
  EXPECT_EQ(FirstTextLine(f_, head), std::string(249, 'a'));
}

// An empty buffer returns head 0 and allocates nothing, so the file's bytes are identical.
TEST_F(TextChainTest, EmptyBufferWritesNothing) {
  Buffer b;
  auto before = ReadBytes(path_);
  EXPECT_EQ(WriteTextChain(f_, b.msg, false), 0);
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(TextChainTest, SkippingWithoutAddressDropsTheFirstLine) {
  Buffer b;
  AddLine(b.msg, "first");
  AddLine(b.msg, "second");
  int32_t head = WriteTextChain(f_, b.msg, false);
  EXPECT_EQ(Read(head, true), std::vector<std::string>{"second"});
  EXPECT_EQ(FirstTextLine(f_, head), "first");
}

// The hand-built chain holds "one", then a NUL followed by a CR (not delivered), then "two". The
// unterminated "part" joins the next record's "tail" to give "parttail". The trailing "dangling"
// has no CR, so it is dropped.
TEST_F(TextChainTest, PlaceholderAndTrailingCharactersAreNotDelivered) {
  int32_t second = Put(std::string("tail\r") + "dangling", 0);
  int32_t head = Put(std::string("one\r") + std::string(1, '\0') + "\rtwo\rpart", second);
  EXPECT_EQ(Read(head, false), (std::vector<std::string>{"one", "two", "parttail"}));
}

TEST_F(TextChainTest, AtMostOneThousandLines) {
  Buffer b;
  AddIAddr(b.msg, "someone@example.org");
  for (int i = 1; i <= 1000; ++i) AddLine(b.msg, "line " + std::to_string(i));
  int32_t head = WriteTextChain(f_, b.msg, true);
  ASSERT_NE(head, 0);
  std::vector<std::string> skipped = Read(head, true);
  ASSERT_EQ(skipped.size(), 1000u);
  EXPECT_EQ(skipped.front(), "line 1");
  EXPECT_EQ(skipped.back(), "line 1000");
  std::vector<std::string> all = Read(head, false);
  ASSERT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.front(), "someone@example.org");
  EXPECT_EQ(all.back(), "line 999");
}

// The stored piece is each line run through PackLine, followed by its CR. All four fit in the
// first record, and the reader still returns the original lines.
TEST_F(TextChainTest, PackingWorksOnACopyOfTheCallersLines) {
  Buffer b;
  const std::vector<std::string> lines = {"the end", std::string(40, '='), "a  b", "ringing bells"};
  for (const auto& l : lines) AddLine(b.msg, l);
  int32_t head = WriteTextChain(f_, b.msg, true);
  ASSERT_NE(head, 0);
  EXPECT_EQ(b.Lines(), lines) << "the caller's buffer is unchanged";
  std::string expected;
  for (const auto& l : lines) expected += PackLine(l) + "\r";
  EXPECT_EQ(Piece(Rec(head)), expected);
  EXPECT_EQ(Read(head, false), lines);
  // Writing the same buffer again stores the same text again.
  int32_t again = WriteTextChain(f_, b.msg, true);
  EXPECT_EQ(Piece(Rec(again)), expected);
}

// Records 1 to 6 are in use, and freeing 2 and then 5 leaves 5 at the head of the free chain. Two
// 255-character lines plus CRs need 512 bytes, which is three records: 5, then 2, then 7 from
// growth.
TEST_F(TextChainTest, LinksNameTheRecordsWrittenWhateverTheFreeChainHolds) {
  // Free records 5 and 2 (in that order) before the file grows.
  for (int i = 0; i < 6; ++i) Put("x", 0);
  f_.Free(2);
  f_.Free(5);
  Buffer b;
  AddLine(b.msg, std::string(255, 'p'));
  AddLine(b.msg, std::string(255, 'r'));
  int32_t head = WriteTextChain(f_, b.msg, false);
  EXPECT_EQ(head, 5);
  std::vector<int32_t> chain;
  for (int32_t r = head; r != 0 && chain.size() < 10; r = Next(Rec(r))) chain.push_back(r);
  EXPECT_EQ(chain, (std::vector<int32_t>{5, 2, 7})) << "then the records the growth added";
  EXPECT_EQ(Read(head, false), (std::vector<std::string>{std::string(255, 'p'), std::string(255, 'r')}));
}

// The first free only decrements each shared record's count from 2 to 1 and returns false; the
// second free releases the chain. Three 200-character lines need 603 bytes, so three records.
TEST_F(TextChainTest, FreeingHonoursReferenceCounts) {
  int32_t shared2 = Put("b\r", 0, 2);
  int32_t shared = Put("a\r", shared2, 2);
  EXPECT_FALSE(FreeTextChain(f_, shared)) << "a shared chain is not freed";
  EXPECT_EQ(Rec(shared)[textblock::kRefCount], 1);
  EXPECT_EQ(Rec(shared2)[textblock::kRefCount], 1);
  EXPECT_TRUE(FreeTextChain(f_, shared)) << "the last owner frees it";

  Buffer b;
  for (int i = 0; i < 3; ++i) AddLine(b.msg, std::string(200, static_cast<char>('a' + i)));
  int32_t head = WriteTextChain(f_, b.msg, false);
  std::vector<int32_t> chain;
  for (int32_t r = head; r != 0; r = Next(Rec(r))) chain.push_back(r);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_TRUE(FreeTextChain(f_, head));
  RecordHeader h;
  ASSERT_TRUE(f_.ReadHeader(h));
  std::vector<int32_t> freeChain;
  LinkPrefix l;
  // The cap of 100 ends the walk if the free chain loops. Every record on the chain must carry
  // kFreeMark.
  for (int32_t r = h.freeHead; r != 0 && freeChain.size() < 100; r = l.next) {
    ASSERT_TRUE(f_.ReadLink(r, l));
    EXPECT_EQ(l.status, kFreeMark);
    freeChain.push_back(r);
  }
  for (int32_t r : chain)
    EXPECT_NE(std::find(freeChain.begin(), freeChain.end(), r), freeChain.end()) << "record " << r;
}

// The second record is already free. Freeing the chain releases the head, stops at that record
// without rewriting it, and reports false.
TEST_F(TextChainTest, FreeingStopsAtAFreeRecordAndWritesNothingToIt) {
  int32_t target = Put("gone\r", 0);
  int32_t head = Put("kept\r", target);
  f_.Free(target);
  TextRecord before = Rec(target);
  EXPECT_FALSE(FreeTextChain(f_, head));
  EXPECT_EQ(Rec(target), before);
  // The free mark is written to the byte that holds the reference count.
  EXPECT_EQ(Rec(head)[textblock::kRefCount], kFreeMark) << "its own record is freed";
}

// While the peer holds the file, the free retries kLockAttempts times, counts an I/O error, and
// leaves every byte unchanged.
TEST_F(TextChainTest, RefusedHoldFreesNothing) {
  Buffer b;
  AddLine(b.msg, "text");
  int32_t head = WriteTextChain(f_, b.msg, false);
  auto before = ReadBytes(path_);
  kz_test::Peer peer(path_, false);
  ASSERT_EQ(peer.Line(), "locked");
  int32_t errors = IoErrorCount();
  EXPECT_FALSE(FreeTextChain(f_, head));
  EXPECT_EQ(pauses(), kLockAttempts);
  EXPECT_NE(IoErrorCount(), errors);
  EXPECT_EQ(ReadBytes(path_), before);
  EXPECT_EQ(peer.Release(), "released");
}

// Lines are upper-cased before matching but the pattern is not, so "end" never matches. An empty
// or longer pattern also answers false.
TEST_F(TextChainTest, SearchUpperCasesLinesAndUsesThePatternAsGiven) {
  Buffer b;
  AddLine(b.msg, "nothing here");
  AddLine(b.msg, "the end");
  int32_t head = WriteTextChain(f_, b.msg, true);
  EXPECT_TRUE(SearchTextChain(f_, head, "END"));
  EXPECT_TRUE(SearchTextChain(f_, head, "THE E"));
  EXPECT_FALSE(SearchTextChain(f_, head, "end"));
  EXPECT_FALSE(SearchTextChain(f_, head, ""));
  EXPECT_FALSE(SearchTextChain(f_, head, "ENDING"));
}

TEST(TextChainScope, EntryWithoutTheEngineLockFailsLoudly) {
  // The threadsafe style re-runs the test in a child process. No EngineLock exists there, so the
  // read must abort with that message.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordFile f;
  KzMsgBuffer msg;
  ClearMsg(msg);
  EXPECT_DEATH(ReadTextChain(f, 1, msg, false), "without the engine lock");
}
