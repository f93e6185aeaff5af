// BLOB fields: the ranged read loop ending with 8711, writes, truncation,
// read-only opens, and BLOBs carried by insert and modify.
#include <gtest/gtest.h>

#include "fixture.h"

namespace dbe::test {
namespace {

// Every test gets a fresh LDCACHE table whose field 1, KEY1, is the Int32 primary key and whose
// field 2, DATA, is a binary BLOB, with c_ left open on it.
class BlobTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Create(MakeDef("LDCACHE", {{"KEY1", FieldType::Int32}, {"DATA", FieldType::Blob, 0, BlobKind::Binary}}, {1}));
    c_ = Open("LDCACHE");
  }

  // Stores a record with `size` bytes (byte i = i % 251) in DATA.
  void Store(std::int32_t key, std::uint32_t size) {
    Record r;
    ASSERT_TRUE(Ok(InitRecord(c_, &r)));
    ASSERT_TRUE(Ok(PutField(c_, r, 1, I(key))));
    // The BLOB must be opened for writing before PutBlob, and one write at offset 0 fills the new
    // record's BLOB with the whole pattern.
    ASSERT_TRUE(Ok(OpenBlob(c_, r, 2, true)));
    std::vector<std::uint8_t> bytes(size);
    // Since 251 does not divide the 16384-byte read block, a block read at the wrong offset would
    // not repeat the expected bytes.
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_TRUE(Ok(PutBlob(c_, r, 2, 0, bytes.data(), size)));
    ASSERT_TRUE(Ok(InsertRecord(c_, r, LockReq::None)));
    // FreeBlob comes only after InsertRecord, so the record still holds the written bytes when it
    // is stored.
    ASSERT_TRUE(Ok(FreeBlob(c_, r, 2)));
  }

  Cursor* c_ = nullptr;
};

TEST_F(BlobTest, TheReadLoopEndsWithEndOfBlob) {
  struct Case {
    std::uint32_t size;
    int reads;  // reads until the one that answers 8711
  };
  // Each key equals its size, so the record is found by key. For 100 bytes, the one read returns
  // all 100 with the end status. For 16384, the first read fills the block and returns kOk, and a
  // second returns 0 bytes and the end status. For 16385, the second read returns 1 byte and the
  // end status. A read that ends short reports the end.
  for (const Case& k : {Case{0, 1}, Case{100, 1}, Case{16384, 2}, Case{16385, 2}, Case{3 * 16384, 4}}) {
    Store(static_cast<std::int32_t>(k.size), k.size);
    Record r;
    ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(k.size)}, LockReq::None, &r)));
    ASSERT_TRUE(Ok(OpenBlob(c_, r, 2, false)));
    // The 99 shows that GetBlobSize really writes the size, including 0 for the empty case.
    std::uint32_t size = 99;
    ASSERT_TRUE(Ok(GetBlobSize(c_, r, 2, &size)));
    EXPECT_EQ(k.size, size);
    std::vector<std::uint8_t> block(16384), all;
    std::uint32_t got = 0, offset = 0;
    Status s = kOk;
    int reads = 0;
    // Each read's bytes are kept before its status is looked at, because the read that reports the
    // end can still carry data.
    do {
      s = GetBlob(c_, r, 2, offset, 16384, block.data(), &got);
      ++reads;
      all.insert(all.end(), block.begin(), block.begin() + got);
      offset += got;
    } while (s == kOk && got > 0);
    EXPECT_TRUE(Is(kEndOfBlob, s)) << k.size;
    EXPECT_EQ(k.reads, reads) << k.size;
    ASSERT_EQ(k.size, all.size());
    for (std::uint32_t i = 0; i < k.size; ++i) ASSERT_EQ(i % 251, all[i]);
    // A zero-length BLOB reads back as a blank field.
    EXPECT_EQ(k.size == 0, r.IsBlank(2));
    ASSERT_TRUE(Ok(FreeBlob(c_, r, 2)));
  }
}

TEST_F(BlobTest, WritesTruncationAndModes) {
  Store(1, 10);
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(1)}, LockReq::None, &r)));
  std::uint32_t got = 0, size = 0;
  std::uint8_t buf[4];
  // Reading before OpenBlob is refused with kBlobNotOpen.
  EXPECT_TRUE(Is(kBlobNotOpen, GetBlob(c_, r, 2, 0, 4, buf, &got)));
  ASSERT_TRUE(Ok(OpenBlob(c_, r, 2, false)));
  const std::uint8_t x[] = {9, 9};
  // After a read-only open, writes and truncation are refused; the next OpenBlob with true reopens
  // the same field for writing.
  EXPECT_TRUE(Is(kReadOnly, PutBlob(c_, r, 2, 0, x, 2)));
  EXPECT_TRUE(Is(kReadOnly, TruncateBlob(c_, r, 2, 0)));
  ASSERT_TRUE(Ok(OpenBlob(c_, r, 2, true)));
  // The BLOB has 10 bytes, so a 2-byte write at 12 makes it 14. Reading 4 bytes at 9 gives 9 (9 %
  // 251), two zeros, then 9 from x.
  ASSERT_TRUE(Ok(PutBlob(c_, r, 2, 12, x, 2)));  // a gap of zeros at 10 and 11
  ASSERT_TRUE(Ok(GetBlobSize(c_, r, 2, &size)));
  EXPECT_EQ(14u, size);
  ASSERT_TRUE(Ok(GetBlob(c_, r, 2, 9, 4, buf, &got)));
  EXPECT_EQ((std::vector<std::uint8_t>{9, 0, 0, 9}), std::vector<std::uint8_t>(buf, buf + 4));
  ASSERT_TRUE(Ok(TruncateBlob(c_, r, 2, 3)));
  // The truncation to 3 reaches the table through ModifyRecord while the BLOB is still open, which
  // the later read of size 3 shows.
  ASSERT_TRUE(Ok(ModifyRecord(c_, r, false)));
  ASSERT_TRUE(Ok(FreeBlob(c_, r, 2)));
  Record back;
  // GetRecord rereads the cursor's current record, the one just modified.
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &back)));
  ASSERT_TRUE(Ok(OpenBlob(c_, back, 2, false)));
  ASSERT_TRUE(Ok(GetBlobSize(c_, back, 2, &size)));
  EXPECT_EQ(3u, size);
  EXPECT_TRUE(Is(kInvalidValue, OpenBlob(c_, back, 1, false)));  // not a BLOB field
  EXPECT_TRUE(Is(kNoSuchField, OpenBlob(c_, back, 3, false)));
}

TEST_F(BlobTest, UnchangedBlobsSurviveModifyAndCopies) {
  Store(1, 5000);
  Record r;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(1)}, LockReq::None, &r)));
  // Modify another field: the BLOB, never loaded, stays.
  ASSERT_TRUE(Ok(PutField(c_, r, 1, I(2))));
  ASSERT_TRUE(Ok(ModifyRecord(c_, r, false)));
  // Insert a copy of the buffer under a new key: the BLOB comes along.
  Record copy = r;
  ASSERT_TRUE(Ok(PutField(c_, copy, 1, I(3))));
  ASSERT_TRUE(Ok(InsertRecord(c_, copy, LockReq::None)));
  // Key 2 is the modified original and key 3 its copy, and both must report all 5000 bytes.
  for (std::int32_t key : {2, 3}) {
    Record back;
    ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(key)}, LockReq::None, &back)));
    ASSERT_TRUE(Ok(OpenBlob(c_, back, 2, false)));
    std::uint32_t size = 0;
    ASSERT_TRUE(Ok(GetBlobSize(c_, back, 2, &size)));
    EXPECT_EQ(5000u, size) << key;
  }
  // GetField and PutField copy a BLOB whole, loaded or not.
  Record source;
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(3)}, LockReq::None, &source)));
  Value whole;
  bool blank = true;
  ASSERT_TRUE(Ok(GetField(c_, source, 2, &whole, &blank)));
  EXPECT_FALSE(blank);
  ASSERT_EQ(5000u, whole.bytes().size());
  // Byte 250 holds 250 % 251, so the value carries Store's pattern.
  EXPECT_EQ(250, whole.bytes()[250]);
  Record fresh;
  ASSERT_TRUE(Ok(InitRecord(c_, &fresh)));
  ASSERT_TRUE(Ok(PutField(c_, fresh, 1, I(4))));
  ASSERT_TRUE(Ok(PutField(c_, fresh, 2, whole)));
  ASSERT_TRUE(Ok(InsertRecord(c_, fresh, LockReq::None)));
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &fresh)));
  ASSERT_TRUE(Ok(GetField(c_, fresh, 2, &whole, &blank)));
  EXPECT_EQ(5000u, whole.bytes().size());
  // InitRecord clears the buffer, so the BLOB reads blank both through the flag and through the
  // Value.
  ASSERT_TRUE(Ok(InitRecord(c_, &fresh)));
  ASSERT_TRUE(Ok(GetField(c_, fresh, 2, &whole, &blank)));
  EXPECT_TRUE(blank);
  EXPECT_TRUE(whole.blank());

  // A BLOB put whole as text, and emptied.
  ASSERT_TRUE(Ok(GetRecordForKey(c_, 0, {I(2)}, LockReq::None, &r)));
  // A text value put through PutField replaces the BLOB whole without OpenBlob; putting an empty
  // Value afterwards makes it blank.
  ASSERT_TRUE(Ok(PutField(c_, r, 2, T("abc"))));
  ASSERT_TRUE(Ok(ModifyRecord(c_, r, false)));
  Record back;
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &back)));
  EXPECT_FALSE(back.IsBlank(2));
  ASSERT_TRUE(Ok(PutField(c_, back, 2, Value())));
  ASSERT_TRUE(Ok(ModifyRecord(c_, back, false)));
  ASSERT_TRUE(Ok(GetRecord(c_, LockReq::None, &back)));
  EXPECT_TRUE(back.IsBlank(2));
}

}  // namespace
}  // namespace dbe::test
