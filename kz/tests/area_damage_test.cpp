// kzgen's damage to message areas: every reader gives a clean failure or a
// bounded result, never a crash, a hang or a write.
#include <gtest/gtest.h>

#include <array>

#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/message_area.h"
#include "kz/message_text.h"
#include "kz/msg_buffer.h"
#include "kz/text_chain.h"
#include "support/area_fixture.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::TakeSnapshot;

namespace {

using Header = std::array<uint8_t, kMsgHeaderSize>;

// OpenGeneral uses EXPECT rather than ASSERT, so it returns the handle even when opening GENERAL
// fails.
class AreaDamageTest : public kz_test::AreaTest {
 protected:
  Handle* OpenGeneral(const DataSet& ds) {
    Load(ds);
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, "GENERAL", true, true, true));
    return h;
  }
};

}  // namespace

// For each kind of chain damage, the test checks five things: the text reads as expected, an
// absent phrase is not found, and the start of the first line is found. It also checks that no
// error is counted and the data directory is left byte-for-byte unchanged.
TEST_F(AreaDamageTest, DamagedTextChainsReadWithinBounds) {
  struct Case {
    const char* damage;
    bool counted;  // an I/O failure is expected
  };
  // None of these is an I/O failure: the walks end where the chain leaves
  // its bounds.
  for (Case c : {Case{"text-piece-255", false}, Case{"text-loop", false}, Case{"text-link-range", false},
                 Case{"text-link-free", false}}) {
    DataSet ds({}, {c.damage});
    Handle* h = OpenGeneral(ds);
    auto before = TakeSnapshot(ds.dir());
    int32_t number = ds.manifest()["areas"]["GENERAL"]["damage"][c.damage]["number"];
    Buffer b;
    UnpackMsg(*h, Text(ds, "GENERAL", number), b.msg, false);
    EXPECT_EQ(b.Lines(), ExpectedLines(ds, "GENERAL", number)) << c.damage;
    Header hdr;
    ASSERT_NE(FindHeader(*h, hdr, kByNumber, number, 0), 0);
    EXPECT_FALSE(SearchText(*h, hdr, "NO SUCH TEXT")) << c.damage;
    // Upper-cased because the text search upper-cases only the stored lines, never the pattern.
    std::string fragment = ExpectedLines(ds, "GENERAL", number).front().substr(0, 5);
    for (char& ch : fragment)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_TRUE(SearchText(*h, hdr, fragment)) << c.damage;
    GetIAddress(*h, Text(ds, "GENERAL", number));
    EXPECT_EQ(h->ErrorCount() != 0, c.counted) << c.damage;
    EXPECT_EQ(TakeSnapshot(ds.dir()), before) << c.damage << ": reading writes nothing";
    Restart();
  }
}

// The damaged link points past the file, so unpacking reads exactly the one text record and raises
// no I/O error.
TEST_F(AreaDamageTest, TextLinkBeyondTheFileEndsWithoutARead) {
  DataSet ds({}, {"text-link-range"});
  Handle* h = OpenGeneral(ds);
  const auto& d = ds.manifest()["areas"]["GENERAL"]["damage"]["text-link-range"];
  kz_test::FileWatch watch;
  // Opened again here so that only reads after this point are counted against the baseline.
  ASSERT_TRUE(OpenSub(*h, "GENERAL", true, true, true));
  int32_t io = IoErrorCount();
  int reads = watch.Of("GENERAL.MSG").reads;
  Buffer b;
  UnpackMsg(*h, Text(ds, "GENERAL", d["number"]), b.msg, false);
  EXPECT_EQ(watch.Of("GENERAL.MSG").reads, reads + 1) << "its one text record, and no read past it";
  EXPECT_EQ(IoErrorCount(), io);
  EXPECT_EQ(h->ErrorCount(), 0);
}

// Freeing a chain that links into a free record reports failure and leaves that free record's
// bytes exactly as they were.
TEST_F(AreaDamageTest, FreeingIntoAFreeRecordStopsThere) {
  DataSet ds({}, {"text-link-free"});
  Handle* h = OpenGeneral(ds);
  const auto& d = ds.manifest()["areas"]["GENERAL"]["damage"]["text-link-free"];
  int32_t freeRecord = d["link"];
  std::array<uint8_t, 256> before{}, after{};
  CallScope scope(*h);
  ASSERT_TRUE(h->Area().msg.Read(freeRecord, before));
  EXPECT_FALSE(FreeTextChain(h->Area().msg, Text(ds, "GENERAL", d["number"])));
  ASSERT_TRUE(h->Area().msg.Read(freeRecord, after));
  EXPECT_EQ(after, before);
}

// Each kind of index damage makes look-ups of the damaged key return 0. Message 1024 is still
// found, SetLogged writes nothing, and an insert into the damaged chain either fails or is found
// under its new key.
TEST_F(AreaDamageTest, DamagedIndexChainsEndLookUpsWithZero) {
  struct Case {
    const char* damage;
    int32_t type;
    const char* keyField;  // "number" or "id" of the damage entry, or "absent_key"
  };
  for (Case c : {Case{"bucket-range", kByNumber, "number"}, Case{"hash-link-range", kById, "id"},
                 Case{"hash-cycle", kByNumber, "absent_key"}}) {
    DataSet ds({}, {c.damage});
    Handle* h = OpenGeneral(ds);
    auto before = TakeSnapshot(ds.dir());
    const auto& d = ds.manifest()["areas"]["GENERAL"]["damage"][c.damage];
    int32_t key = d[c.keyField];
    Header out;
    EXPECT_EQ(FindHeader(*h, out, c.type, key, 0), 0) << c.damage;
    // Messages outside the damaged chain are still found.
    EXPECT_EQ(FindHeader(*h, out, kByNumber, 1024, 0), Record(ds, "GENERAL", 1024)) << c.damage;
    SetLogged(*h, key, c.type);
    EXPECT_EQ(TakeSnapshot(ds.dir()), before) << c.damage << ": nothing written";
    {
      // Inserting into the damaged chain fails cleanly.
      CallScope scope(*h);
      AreaHold hold(*h);
      ASSERT_TRUE(hold);
      Header hdr{};
      ByteView(hdr).SetI32(msghdr::kNumber, c.type == kByNumber ? key : 3000);
      ByteView(hdr).SetI32(msghdr::kId, c.type == kById ? key : 0);
      int32_t r = InsertHeader(*h, hdr, 0);
      if (r != 0) {
        // Renumbered past the damage: findable under its new key.
        Header found;
        // The key is read back from the header because InsertHeader may have renumbered it.
        EXPECT_EQ(FindHeader(*h, found, c.type, ConstByteView(hdr).I32(c.type == kByNumber ? 1 : 5), 0), r)
            << c.damage;
      }
    }
    Restart();
  }
}
