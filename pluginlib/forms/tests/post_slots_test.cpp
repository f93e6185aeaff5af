// The 64 POST slots: taking, refusing (all in use, or an address's share),
// replacing, freeing and the look-ups by connection index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pluginlib/counted.h"
#include "pluginlib/post_slots.h"

using namespace lark::plugin;

namespace {

class PostSlots : public ::testing::Test {
 protected:
  // Heap bytes are read before the slots are set up, so TearDown can require every form and chunk
  // the test allocated to be returned.
  void SetUp() override {
    heapBefore_ = GetHeapBytes();
    InitPostSlots();
  }
  void TearDown() override {
    FreePostSlots();
    EXPECT_EQ(GetHeapBytes(), heapBefore_) << "every form and chunk is given back";
  }

  // Begins, feeds the body in one block and finishes, all under kClient. Tests using it hold few
  // enough forms at once to stay within that address's share.
  static void Post(int32_t cid, std::string_view body) {
    ASSERT_EQ(BeginPost(cid, "$POSTFORM.x", "/tmp/out.htm", 1000000, kClient), 1);
    EXPECT_EQ(ResumePost(cid, body.data(), static_cast<int32_t>(body.size())), 1);
    FinishPost(cid);
  }

  // 127.0.0.last as ClientAddr holds it.
  static uint32_t Loopback(uint8_t last) {
    const uint8_t bytes[4] = {127, 0, 0, last};
    uint32_t address = 0;
    // Copies the bytes as PostClient copies ClientAddr, so the value equals PostClient's answer
    // for the same address.
    std::memcpy(&address, bytes, sizeof address);
    return address;
  }
  // An address of its own for each connection index.
  static uint32_t Own(int32_t cid) { return Loopback(static_cast<uint8_t>(cid)); }
  static inline const uint32_t kClient = Loopback(1);

  int32_t heapBefore_ = 0;
};

}  // namespace

TEST_F(PostSlots, SixtyFourFormsAtOnceAndTheSixtyFifthIsRefused) {
  // Each cid has an address of its own, so only the 64 slots limit the count; slots fill in order.
  for (int32_t cid = 1; cid <= kPostSlots; ++cid) ASSERT_EQ(BeginPost(cid, "u", "o", 1000000, Own(cid)), 1) << cid;
  EXPECT_EQ(FindFreePostSlot(), -1);
  EXPECT_EQ(BeginPost(65, "u", "o", 1000000, Own(65)), kNoPostSlot);
  EXPECT_EQ(kNoPostSlot, 503);
  EXPECT_EQ(FindPostSlot(65), -1);
  EXPECT_EQ(FindPostSlot(10), 9);

  // Freeing cid 10 empties slot 9, which the next begin takes as the lowest free slot.
  FreePost(10);
  EXPECT_EQ(FindPostSlot(10), -1);
  EXPECT_EQ(FindFreePostSlot(), 9);
  EXPECT_EQ(BeginPost(65, "u", "o", 1000000, Own(65)), 1);
  EXPECT_EQ(FindPostSlot(65), 9);
  // With every slot taken, cid 12's begin frees its own slot first and then takes it again.
  EXPECT_EQ(BeginPost(12, "u", "o", 1000000, Own(12)), 1) << "a connection's new form takes the place of its old one";
  EXPECT_EQ(FindFreePostSlot(), -1);
}

// An address holds at most its share of the slots, as of the server's
// connection slots: 8 of 64. Three addresses never take them all.
TEST_F(PostSlots, OneAddressHoldsEightFormsAtOnce) {
  EXPECT_EQ(kPostSlotsPerAddress, 8);
  const uint32_t kA = Loopback(60), kB = Loopback(61);
  // Eight forms under kA reach kPostSlotsPerAddress, so a ninth from kA is refused though slots
  // are free.
  for (int32_t cid = 1; cid <= 8; ++cid) ASSERT_EQ(BeginPost(cid, "u", "o", 1000000, kA), 1) << cid;
  EXPECT_EQ(BeginPost(9, "u", "o", 1000000, kA), kNoPostSlot);
  EXPECT_EQ(FindPostSlot(9), -1);
  EXPECT_EQ(BeginPost(3, "u", "o", 1000000, kA), 1) << "a connection's new form takes the place of its old one";
  EXPECT_EQ(BeginPost(9, "u", "o", 1000000, kB), 1) << "another address";
  FreePost(4);
  EXPECT_EQ(BeginPost(10, "u", "o", 1000000, kA), 1) << "a freed slot counts no more";
  EXPECT_EQ(BeginPost(11, "u", "o", 1000000, kA), kNoPostSlot);
  // A connection index whose form was the other address's is counted by
  // the address of its new form.
  EXPECT_EQ(BeginPost(9, "u", "o", 1000000, kA), kNoPostSlot);
  // cid 9 held kB's form; the begin under kA freed it first, then found kA at its share and
  // refused.
  EXPECT_EQ(FindPostSlot(9), -1) << "the refused begin let go of the old form";
  EXPECT_EQ(BeginPost(9, "u", "o", 1000000, kB), 1);

  // ClientAddr bytes 127, 0, 0, 60 give the value Loopback(60) built.
  SERVERDATA sd{};
  sd.ClientAddr[0] = 127;
  sd.ClientAddr[3] = 60;
  EXPECT_EQ(PostClient(&sd), kA);
  EXPECT_EQ(PostClient(nullptr), 0u);
}

TEST_F(PostSlots, ANewBeginReplacesTheFormWhileAnEarlierReferenceStillReadsIt) {
  // The first body's form stays readable through old after the second Post(7) replaces it in the
  // slot.
  Post(7, "name=first&City=K%F6ln");
  std::shared_ptr<FormType> old = GetPostForm(7);
  ASSERT_TRUE(old);
  Post(7, "name=second");
  EXPECT_STREQ(GetFormField(7, "name"), "second");
  EXPECT_STREQ(old->FieldValue("name"), "first");
  EXPECT_STREQ(old->FieldValue("CITY"), "K\xF6ln");
  EXPECT_NE(GetPostForm(7), old);
  FreePost(7);
  EXPECT_EQ(GetPostForm(7), nullptr);
  EXPECT_STREQ(old->ValueAt(0), "first") << "the slot let go; the reference keeps the form";
}

TEST_F(PostSlots, LookUpsByConnection) {
  Post(3, "name=two+words&City=K%F6ln");
  std::shared_ptr<FormType> form = GetPostForm(3);
  // GetFormField counts a fetch only on the field it finds; reading by index through GetFormValue
  // counts none.
  EXPECT_EQ(form->Field(0).fetched, 0);
  EXPECT_STREQ(GetFormField(3, "name"), "two words");
  EXPECT_EQ(form->Field(0).fetched, 1);
  EXPECT_EQ(form->Field(1).fetched, 0);
  EXPECT_STREQ(GetFormValue(3, 1), "K\xF6ln");
  // Index 2 is past the two fields.
  EXPECT_STREQ(GetFormValue(3, 2), "");
  EXPECT_EQ(FindFormField(3, "city"), 1);
  EXPECT_EQ(FindFormField(3, "zip"), -1);
  EXPECT_STREQ(GetFormField(3, "zip"), "");

  // A connection without a form.
  EXPECT_EQ(ResumePost(4, "a=1", 3), 1);
  // Connection 4 never began: resume kept nothing, and finish finds no form.
  FinishPost(4);
  EXPECT_STREQ(GetFormField(4, "a"), "");
  EXPECT_STREQ(GetFormValue(4, 0), "");
  EXPECT_EQ(FindFormField(4, "a"), -1);
  EXPECT_EQ(GetPostForm(4), nullptr);
}

TEST_F(PostSlots, FreePostSlotsGivesBackEveryForm) {
  // Five forms each hold over 300,000 value bytes in chunks, with only one finished, so
  // FreePostSlots must release unfinished chains too.
  std::string big(300000, 'x');
  big = "a=" + big + "&b=%41";
  for (int32_t cid = 1; cid <= 5; ++cid) {
    ASSERT_EQ(BeginPost(cid, "u", "o", 1000000, kClient), 1);
    ResumePost(cid, big.data(), static_cast<int32_t>(big.size()));
  }
  EXPECT_GT(GetHeapBytes(), heapBefore_ + 5 * 300000);
  FinishPost(1);
  // TearDown checks that FreePostSlots gives every byte back.
}

TEST_F(PostSlots, ConnectionsPostAtTheSameTime) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Eight threads under one address match kPostSlotsPerAddress, so each begin must succeed while
  // the others hold forms.
  for (int32_t cid = 1; cid <= 8; ++cid) {
    threads.emplace_back([cid, &wrong] {
      const std::string body = "cid=" + std::to_string(cid) + "&text=a+b%21";
      for (int round = 0; round < 200; ++round) {
        if (BeginPost(cid, "u", "o", 1000000, kClient) != 1) ++wrong;
        for (std::size_t at = 0; at < body.size(); at += 5) {
          // Five-byte blocks split escapes such as %21 across calls.
          ResumePost(cid, body.data() + at, static_cast<int32_t>(std::min<std::size_t>(5, body.size() - at)));
        }
        FinishPost(cid);
        // GetFormField's pointer is compared with a std::string, so the comparison is by content.
        if (GetFormField(cid, "cid") != std::to_string(cid) || std::string(GetFormValue(cid, 1)) != "a b!") ++wrong;
        FreePost(cid);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Every thread freed its form, so slot 0 is empty again.
  EXPECT_EQ(FindFreePostSlot(), 0);
}
