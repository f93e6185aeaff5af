// The bodies of the page, POST and token entry points: what the start
// function is given on each path, and that nothing thrown leaves them.
#include "pluginlib/page_entries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "lark/plugin.h"
#include "pluginlib/post_slots.h"

namespace lark::plugin {
namespace {

// The arguments of the last call to Record and a running count of calls, compared against what
// each entry point passed.
struct StartCall {
  SERVERDATA* sd = nullptr;
  std::string url;
  char* outPath = nullptr;
  std::int32_t postCid = 0;
  int calls = 0;
};
StartCall g_call;
// What Record answers; set per case to decide whether PostEnd frees the form.
std::int32_t g_answer = LARK_RESULT_DONE;

std::int32_t Record(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid) {
  // Keeps the running count while replacing every other field with this call's arguments.
  g_call = {sd, std::string(url), outPath, postCid, g_call.calls + 1};
  return g_answer;
}

// A start that always throws, which reaches the kStartThrew answer on both paths.
std::int32_t Throw(SERVERDATA*, std::string_view, char*, std::int32_t) { throw std::runtime_error("page"); }

// Copies args into out and answers code; a negative code throws, which reaches GuardedTokens's
// catch.
std::int32_t Tokens(SERVERDATA*, std::int32_t code, char* args, void*, char* out) {
  if (code < 0) throw std::runtime_error("token");
  std::strcpy(out, args);
  return code;
}

class PageEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_call = {};
    g_answer = LARK_RESULT_DONE;
    InitPostSlots();
    sd_.Cid = 3;
  }
  void TearDown() override { FreePostSlots(); }

  SERVERDATA sd_{};
  // The caller's buffer, which PostEnd rewrites to the form's output path.
  char out_[LARK_PATH_BUF] = "/tmp/page.htm";
};

TEST_F(PageEntriesTest, APageWithoutAFormStartsWithItsUrlAndTheCallersBuffer) {
  EXPECT_EQ(PageEntries<Record>::MakePage(&sd_, "/$GAME.1", out_), LARK_RESULT_DONE);
  EXPECT_EQ(g_call.sd, &sd_);
  EXPECT_EQ(g_call.url, "/$GAME.1");
  EXPECT_EQ(g_call.outPath, out_);
  EXPECT_EQ(g_call.postCid, ThreadJob::kNoPostSlot);

  // A null url becomes an empty view, while a null buffer is passed on unchanged.
  PageEntries<Record>::MakePage(&sd_, nullptr, nullptr);
  EXPECT_EQ(g_call.url, "");
  EXPECT_EQ(g_call.outPath, nullptr) << "the start decides what a missing buffer means";
}

TEST_F(PageEntriesTest, APostedPageStartsWithItsFormsUrlAndSlotAndFreesTheFormUnlessLater) {
  struct Case {
    std::int32_t answer;
    bool formKept;
  };
  // With DONE the form of slot 5 is freed; with LATER it is kept for the later answer, so each
  // pass frees slot 5 itself before the next.
  for (const Case c : {Case{LARK_RESULT_DONE, false}, Case{LARK_RESULT_LATER, true}}) {
    SCOPED_TRACE(c.answer);
    g_answer = c.answer;
    ASSERT_EQ(BeginFormPost(&sd_, 5, "/$BOARD.post", "/tmp/form.htm"), 1);
    EXPECT_EQ(PageEntries<Record>::PostEnd(&sd_, 5, out_), c.answer);
    EXPECT_EQ(g_call.url, "/$BOARD.post");
    EXPECT_EQ(g_call.postCid, 5);
    EXPECT_STREQ(out_, "/tmp/form.htm");
    EXPECT_EQ(GetPostForm(5) != nullptr, c.formKept);
    FreePost(5);
  }
}

// A form counts for the client address of its connection record: eight
// from one address at once, the ninth answers 503 (POSTBEGIN passes it on).
TEST_F(PageEntriesTest, AFormCountsForItsClientsAddress) {
  SERVERDATA other{};
  sd_.ClientAddr[0] = other.ClientAddr[0] = 127;
  sd_.ClientAddr[3] = 60;
  other.ClientAddr[3] = 61;
  // Fills every slot the first address may hold, cids 1 to kPostSlotsPerAddress.
  for (std::int32_t cid = 1; cid <= kPostSlotsPerAddress; ++cid)
    ASSERT_EQ(BeginFormPost(&sd_, cid, "/$BOARD.post", "/tmp/form.htm"), 1) << cid;
  EXPECT_EQ(BeginFormPost(&sd_, 20, "/$BOARD.post", "/tmp/form.htm"), 503);
  // The limit is per address: the other client gets a slot for the same cid 20 that the first was
  // refused.
  EXPECT_EQ(BeginFormPost(&other, 20, "/$BOARD.post", "/tmp/form.htm"), 1);
}

TEST_F(PageEntriesTest, AStartThatThrowsAnswers502OnBothPaths) {
  EXPECT_EQ(PageEntries<Throw>::MakePage(&sd_, "/x", out_), 502);
  // A null url and a null output path are taken as empty texts.
  ASSERT_EQ(BeginFormPost(&sd_, 5, nullptr, nullptr), 1);
  EXPECT_EQ(PageEntries<Throw>::PostEnd(&sd_, 5, out_), 502);
  EXPECT_EQ(GetPostForm(5), nullptr) << "the form of a failed page is freed";
}

TEST_F(PageEntriesTest, ATokenCallbackThatThrowsGivesNoTextAndAnswersOne) {
  char args[] = "value";
  char out[16] = "stale";
  EXPECT_EQ((GuardedTokens<Tokens>(&sd_, 7, args, nullptr, out)), 7);
  EXPECT_STREQ(out, "value");
  // The throw empties the stale "value" text; with a null out, the catch writes nothing and still
  // answers 1.
  EXPECT_EQ((GuardedTokens<Tokens>(&sd_, -1, args, nullptr, out)), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ((GuardedTokens<Tokens>(&sd_, -1, args, nullptr, nullptr)), 1);
}

}  // namespace
}  // namespace lark::plugin
