// Page jobs: their own copies of the url, output path and connection
// record, the table entry of a connection, the flags that reach the live
// record, abandoning, and freeing the posted form.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "pluginlib/page_job.h"
#include "pluginlib/post_slots.h"

using namespace lark::plugin;

namespace {

// The server's record of connection 5, with its buffers.
class PageJobs : public ::testing::Test {
 protected:
  // The post slots are set up before each test and freed in TearDown. The record's texts point
  // into the fixture's own buffers, so a test can overwrite them later, as the server does when it
  // reuses them.
  void SetUp() override {
    InitPostSlots();
    std::strcpy(tempDir, "/srv/lark/temp/");
    std::strcpy(login, "ALICE");
    std::strcpy(password, "OPEN SESAME");
    std::strcpy(sent, "ALICE");
    sd.Version = LARK_INTERFACE_VERSION;
    sd.Socket = 17;
    const uint8_t addr[4] = {10, 0, 0, 255};
    std::memcpy(sd.ClientAddr, addr, 4);
    sd.TempDir = tempDir;
    sd.Cid = 5;
    sd.LoginName = login;
    sd.Password = password;
    sd.SentName = sent;
    sd.Sync = 1;
  }
  void TearDown() override { FreePostSlots(); }

  // The buffers the record points into; writing to them stands in for the server moving on to the
  // next request.
  char tempDir[LARK_PATH_BUF] = {};
  char login[LARK_NAME_BUF] = {};
  char password[LARK_NAME_BUF] = {};
  char sent[LARK_NAME_BUF] = {};
  SERVERDATA sd{};
};

}  // namespace

TEST_F(PageJobs, AJobForAGetAnswers502UntilAResultIsStored) {
  // A post cid of -1 means the job has no form. The last argument comes back as Notify().
  auto job = CreatePageJob(&sd, "$LARKDB.x", "/srv/lark/temp/DLL5.HTM", -1, 1);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Result(), 502);
  EXPECT_EQ(job->PostCid(), -1);
  EXPECT_EQ(job->Form(), nullptr);
  EXPECT_EQ(job->Notify(), 1);
  EXPECT_STREQ(job->Url(), "$LARKDB.x");
  EXPECT_STREQ(job->OutPath(), "/srv/lark/temp/DLL5.HTM");
  EXPECT_EQ(job->Live(), &sd);
  // A new job is entered in the table under the record's Cid, here 5.
  EXPECT_EQ(PageJobOf(5), job);
  job->SetResult(200);
  EXPECT_EQ(job->Result(), 200);

  // A null record is refused, and so is a Cid of 256.
  EXPECT_EQ(CreatePageJob(nullptr, "u", "o", -1, 1), nullptr);
  sd.Cid = 256;
  EXPECT_EQ(CreatePageJob(&sd, "u", "o", -1, 1), nullptr);
}

TEST_F(PageJobs, ASecondJobOfTheConnectionLeavesTheFirstIntactForItsThread) {
  std::string url = "$LARKDB.first";
  std::string out = "/srv/lark/temp/DLL5.HTM";
  auto first = CreatePageJob(&sd, url, out, -1, 0);
  std::promise<void> go;
  std::string seen;
  // The worker holds its own shared reference to the first job and waits on the promise. It
  // therefore reads only after the caller has overwritten every text and made the second job.
  std::thread worker([job = first, started = go.get_future(), &seen]() mutable {
    started.wait();
    seen = std::string(job->Url()) + " " + job->OutPath() + " " + job->Record()->LoginName;
    job->SetResult(1);
  });
  // The caller has given up and the server moved on: its buffers now hold
  // the next request's texts, and the connection has a new job.
  url.assign("$LARKDB.second");
  out.assign("/srv/lark/temp/XXXX.HTM");
  std::strcpy(login, "MALLORY");
  auto second = CreatePageJob(&sd, url, out, -1, 1);
  // Dropping the caller's reference leaves the worker's copy as the job's only owner; the worker
  // must still read the job intact.
  first.reset();
  go.set_value();
  worker.join();
  // The worker sees the texts as they were when the job was made, so the url, the output path and
  // the login were all copied into the job.
  EXPECT_EQ(seen, "$LARKDB.first /srv/lark/temp/DLL5.HTM ALICE");
  EXPECT_EQ(PageJobOf(5), second);
  EXPECT_EQ(second->Result(), 502) << "the first job's result never reaches the second";
  EXPECT_STREQ(second->Url(), "$LARKDB.second");
}

TEST_F(PageJobs, TheJobsRecordIsACopyInBuffersOfItsOwn) {
  // Each flag and the reserved bytes copied both ways, so that neither a
  // constant nor a field left out passes.
  struct Flags {
    int32_t abort, sync, noTemplate, unload;
    uint8_t reserved[4];
  };
  // One row with every flag and reserved byte clear, one with every flag set and distinct reserved
  // bytes, so a field copied as a constant fails one of the two rows.
  const Flags cases[] = {{0, 0, 0, 0, {0, 0, 0, 0}}, {1, 1, 1, 1, {0xA5, 1, 2, 0xFF}}};
  for (const Flags& f : cases) {
    SCOPED_TRACE(f.abort);
    SdSetAbort(&sd, f.abort);
    SdSetSync(&sd, f.sync);
    SdSetNoTemplate(&sd, f.noTemplate);
    SdSetUnload(&sd, f.unload);
    std::memcpy(sd.Reserved, f.reserved, sizeof sd.Reserved);
    auto job = CreatePageJob(&sd, "u", "o", -1, 1);
    SERVERDATA* r = job->Record();
    EXPECT_NE(r, &sd);
    EXPECT_EQ(r->Version, sd.Version);
    EXPECT_EQ(SdAbort(r), f.abort);
    EXPECT_EQ(r->Socket, 17);
    EXPECT_EQ(std::memcmp(r->ClientAddr, sd.ClientAddr, 4), 0);
    EXPECT_EQ(std::memcmp(r->Reserved, f.reserved, 4), 0);
    EXPECT_EQ(r->Cid, 5);
    EXPECT_EQ(SdSync(r), f.sync);
    EXPECT_EQ(SdNoTemplate(r), f.noTemplate);
    EXPECT_EQ(SdUnload(r), f.unload);
    const char* texts[][2] = {
        {r->TempDir, tempDir}, {r->LoginName, login}, {r->Password, password}, {r->SentName, sent}};
    for (auto [copy, live] : texts) {
      EXPECT_STREQ(copy, live);
      EXPECT_NE(copy, live);
      const auto* inJob = reinterpret_cast<const char*>(job.get());
      // The copy's text pointer must fall inside the PageJob object's own bytes.
      EXPECT_TRUE(copy >= inJob && copy < inJob + sizeof(PageJob)) << "the copy's text lives in the job";
    }

    // Later changes of the live record never reach the copy.
    std::strcpy(login, "MALLORY");
    // Each flag is flipped to its opposite so that any sharing between the record and the copy
    // would show.
    SdSetNoTemplate(&sd, 1 - f.noTemplate);
    sd.Reserved[0] = static_cast<uint8_t>(~f.reserved[0]);
    EXPECT_STREQ(r->LoginName, "ALICE");
    EXPECT_EQ(SdNoTemplate(r), f.noTemplate);
    EXPECT_EQ(r->Reserved[0], f.reserved[0]);
    // The login is restored because the next row reuses the fixture's buffer.
    std::strcpy(login, "ALICE");
  }
}

TEST_F(PageJobs, FlagsReachTheLiveRecordUntilTheJobIsAbandoned) {
  auto job = CreatePageJob(&sd, "u", "o", -1, 0);
  // The flags are set on the job's copy; CopyPageJobFlags carries NoTemplate and Unload to the
  // live record.
  SdSetNoTemplate(job->Record(), 1);
  SdSetUnload(job->Record(), 1);
  CopyPageJobFlags(*job);
  EXPECT_EQ(SdNoTemplate(&sd), 1);
  EXPECT_EQ(SdUnload(&sd), 1);

  SdSetNoTemplate(&sd, 0);
  SdSetUnload(&sd, 0);
  EXPECT_FALSE(job->Abandoned());
  // Abandoning sets Abort on the copy only, and CopyPageJobFlags then leaves the live record
  // alone.
  AbandonPageJob(*job);
  EXPECT_TRUE(job->Abandoned());
  EXPECT_EQ(SdAbort(job->Record()), 1);
  EXPECT_EQ(SdAbort(&sd), 0) << "abandoning touches only the copy";
  CopyPageJobFlags(*job);
  EXPECT_EQ(SdNoTemplate(&sd), 0);
  EXPECT_EQ(SdUnload(&sd), 0);
}

TEST_F(PageJobs, FreePageJobFreesTheFormOnlyWhenTheJobOwnsOneAndFreeingIsAsked) {
  const std::string body = "name=two+words";
  // A complete post on index 5, so slot 5 holds a parsed form.
  ASSERT_EQ(BeginPost(5, "$LARKDB.x", "o", 1000000, PostClient(&sd)), 1);
  ResumePost(5, body.data(), static_cast<int32_t>(body.size()));
  FinishPost(5);

  auto get = CreatePageJob(&sd, "u", "o", -1, 1);
  // A job made with post cid -1 has no form, so freeing it leaves slot 5 in place.
  FreePageJob(*get, true);
  EXPECT_GE(FindPostSlot(5), 0) << "a job without a form frees none";

  auto post = CreatePageJob(&sd, "u", "o", 5, 1);
  ASSERT_TRUE(post->Form());
  FreePageJob(*post, false);
  EXPECT_GE(FindPostSlot(5), 0);
  // Freeing with false keeps the slot; with true the slot goes, but the job keeps its shared form.
  FreePageJob(*post, true);
  EXPECT_EQ(FindPostSlot(5), -1);
  EXPECT_STREQ(post->Form()->FieldValue("name"), "two words") << "the job still holds its form";

  // A new post on index 5: freeing the same job a second time must not release it.
  ASSERT_EQ(BeginPost(5, "$LARKDB.y", "o", 1000000, PostClient(&sd)), 1);
  FreePageJob(*post, true);
  EXPECT_GE(FindPostSlot(5), 0) << "a job frees its form once, never the connection's next one";
}

TEST_F(PageJobs, AJobHeldPastTheNextPostOfItsIndexFreesOnlyItsOwnForm) {
  ASSERT_EQ(BeginPost(5, "$LARKDB.x", "o", 1000000, PostClient(&sd)), 1);
  auto held = CreatePageJob(&sd, "u", "o", 5, 0);
  ASSERT_TRUE(held->Form());
  // A thread still holds the job when the next request of index 5 posts.
  ASSERT_EQ(BeginPost(5, "$LARKDB.y", "o", 1000000, PostClient(&sd)), 1);
  const std::shared_ptr<FormType> next = GetPostForm(5);
  ASSERT_TRUE(next);
  ASSERT_NE(next, held->Form());
  // The held job's form differs from the slot's current one, so the slot is left to the next
  // request.
  FreePageJob(*held, true);
  EXPECT_EQ(GetPostForm(5), next) << "the next request's form stays";

  // A job made now takes the slot's current form and frees it.
  auto nextJob = CreatePageJob(&sd, "u", "o", 5, 0);
  FreePageJob(*nextJob, true);
  EXPECT_EQ(FindPostSlot(5), -1);
}
