// AutoTrim, posts whose index insertion fails, and the deletion of
// attached files when a message is killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kz/file_backend.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "support/area_fixture.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::CheckArea;
using kz_test::DataSet;
using kz_test::Field;
using kz_test::HdrOffset;
using kz_test::HeaderBytes;
using kz_test::NewHeader;
using kz_test::PatchBytes;
using kz_test::PatchI32;
using kz_test::ShortString;
using kz_test::SubtypeOffset;
using kz_test::TakeSnapshot;

namespace fs = std::filesystem;

namespace {

// Tests built on the posting-area fixture: Load installs a dataset, Open gives a handle to an
// area, and Restart is called between datasets within one test.
class TrimAttachTest : public kz_test::PostingAreaTest {
 protected:
  // MsgPost writes the assigned number into hdr, so the number is read back after the call. A
  // failed post yields 0.
  static int32_t PostKept(Handle* h, const std::string& subject, uint8_t keep) {
    HeaderBytes hdr = NewHeader("SYSOP", "ALL", subject);
    hdr[msghdr::kKeep] = keep;
    Buffer b({subject});
    return MsgPost(*h, b.msg, hdr, 0, true, true, 0) ? Field(hdr, msghdr::kNumber) : 0;
  }
  // Sets the area's maximum and auto-trim byte in its file (the handle
  // rereads them at its next hold).
  static void SetTrim(const DataSet& ds, const std::string& area, int32_t maximum, uint8_t on) {
    std::string hdr = ds / ("MSGS/" + area + ".HDR");
    // The patch goes straight into the header file, behind the open handle.
    PatchI32(hdr, SubtypeOffset(subtype::kMaximum), maximum);
    PatchBytes(hdr, SubtypeOffset(subtype::kAutoTrim), {on});
  }
  // The walk follows each header's next-number link from the area's first number. It stops at a
  // number with no header, or after 100 numbers if the sequence loops.
  static std::vector<int32_t> Numbers(Handle* h) {
    std::vector<int32_t> out;
    HeaderBytes m;
    for (int32_t n = h->Subtype().I32(subtype::kFirst); n != 0 && out.size() < 100;) {
      if (FindHeader(*h, m, kByNumber, n, 0) == 0) break;
      out.push_back(n);
      n = Field(m, msghdr::kNextNumber);
    }
    return out;
  }
  static bool Exists(const std::string& p) { return fs::exists(p); }
  // Parent directories are created first, so a file can be placed inside a folder the dataset
  // lacks.
  static void Touch(const std::string& p) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << "keep me\n";
  }
};

// Fails every read of a file that touches [from, to).
class ReadFault final : public ForwardingFile {
 public:
  // The plan is shared with the test, so it can be armed after the handle has opened the file.
  struct Plan {
    int64_t from = 0, to = 0;
    bool armed = false;
    int failures = 0;
  };
  ReadFault(std::unique_ptr<IFile> inner, std::shared_ptr<Plan> plan) : ForwardingFile(std::move(inner)), plan_(std::move(plan)) {}
  int ReadAt(int64_t pos, std::span<uint8_t> out) override {
    // The read fails when its range [pos, pos + size) overlaps [from, to).
    if (plan_->armed && pos < plan_->to && pos + static_cast<int64_t>(out.size()) > plan_->from) {
      ++plan_->failures;
      // It answers 21 without reading and counts the failure.
      return 21;
    }
    return Inner().ReadAt(pos, out);
  }

 private:
  std::shared_ptr<Plan> plan_;
};

}  // namespace

// --- AutoTrim ---------------------------------------------------------------------------

TEST_F(TrimAttachTest, AutoTrimKillsTheOldestMessagesThatAreNotKept) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  // Messages 1 and 2 are kept. With a maximum of 5, the oldest messages that are not kept, numbers
  // 3, 4 and 5, are killed, leaving five.
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(PostKept(h, "M" + std::to_string(i), i <= 2 ? 1 : 0), i);
  SetTrim(ds, "LOCAL", 5, 1);
  AutoTrim(*h);
  EXPECT_EQ(Numbers(h), (std::vector<int32_t>{1, 2, 6, 7, 8}));
  EXPECT_EQ(h->Subtype().I32(subtype::kCount), 5);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
  EXPECT_EQ(h->ErrorCount(), 0);
}

// With all four messages kept, the walk ends at once even though the area holds more than the
// maximum of 2.
TEST_F(TrimAttachTest, AutoTrimEndsWhenEveryOldMessageIsKept) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  for (int i = 1; i <= 4; ++i) PostKept(h, "K" + std::to_string(i), 1);
  SetTrim(ds, "LOCAL", 2, 1);
  auto before = TakeSnapshot(ds.dir());
  AutoTrim(*h);
  EXPECT_EQ(Numbers(h), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
  // A keep byte other than 0 and 1 also stops the walk.
  PostKept(h, "K5", 2);
  PostKept(h, "U6", 0);
  AutoTrim(*h);
  EXPECT_EQ(Numbers(h), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

// Auto-trim is off in the first call, and GENERAL's messages fit within a maximum of 6 in the
// second. The snapshot check covers the second call.
TEST_F(TrimAttachTest, AutoTrimOffOrWithinTheMaximumDoesNothing) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  SetTrim(ds, "GENERAL", 1, 0);
  auto before = TakeSnapshot(ds.dir());
  AutoTrim(*h);
  SetTrim(ds, "GENERAL", 6, 1);
  before = TakeSnapshot(ds.dir());
  AutoTrim(*h);
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
}

// A maximum of 0 kills every message that is not kept, so only message 1 remains.
TEST_F(TrimAttachTest, AutoTrimWithAMaximumOfZeroKeepsOnlyKeptMessages) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  SetTrim(ds, "GENERAL", 0, 1);
  AutoTrim(*h);
  EXPECT_EQ(Numbers(h), (std::vector<int32_t>{1})) << "message 1 is kept";
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
}

TEST_F(TrimAttachTest, AutoTrimEndsOnDamage) {
  {
    // The first number names no message.
    DataSet ds({}, {"area-first-stale"});
    Load(ds);
    Handle* h = Open("GENERAL");
    SetTrim(ds, "GENERAL", 1, 1);
    auto before = TakeSnapshot(ds.dir());
    AutoTrim(*h);
    EXPECT_EQ(TakeSnapshot(ds.dir()), before);
    Restart();
  }
  {
    // Kept messages whose sequence loops.
    DataSet ds;
    Load(ds);
    Handle* h = Open("LOCAL");
    for (int i = 1; i <= 3; ++i) PostKept(h, "K", 1);
    HeaderBytes m;
    int32_t r3 = FindHeader(*h, m, kByNumber, 3, 0);
    // Message 3's next number now points back to 1, so a walk over the kept messages 1, 2 and 3
    // would loop. The trim must still end with the count at 3.
    PatchI32(ds / "MSGS/LOCAL.HDR", HdrOffset(r3) + msghdr::kNextNumber, 1);
    SetTrim(ds, "LOCAL", 1, 1);
    AutoTrim(*h);
    EXPECT_EQ(h->Subtype().I32(subtype::kCount), 3);
  }
}

// --- posts whose insertion fails -------------------------------------------------------

TEST_F(TrimAttachTest, StaleHighestNearTheLastIsRenumberedPastTheNumbersInUse) {
  // In this variant the stored highest number lags just below the last message. The post takes 6,
  // links back to 5, and raises the highest number to 6.
  DataSet ds({}, {"area-highest-near"});
  Load(ds);
  Handle* h = Open("GENEALOG");
  HeaderBytes hdr = NewHeader("ALICE", "ALL", "After the damage");
  Buffer b({"text"});
  ASSERT_NE(MsgPost(*h, b.msg, hdr, 0, true, true, 0), 0);
  EXPECT_EQ(Field(hdr, msghdr::kNumber), 6);
  EXPECT_EQ(Field(hdr, msghdr::kPrevNumber), 5);
  EXPECT_EQ(h->Subtype().I32(subtype::kHighest), 6);
  EXPECT_EQ(CheckArea(ds, "GENEALOG"), "");
}

// The area already has a reported problem. The refused post leaves the caller's header, bytes 12
// to 8331 and each message's 256-byte header unchanged, and the report stays the same.
TEST_F(TrimAttachTest, StaleHighestFarBelowFailsThePostWithNothingChanged) {
  DataSet ds({}, {"area-highest-far"});
  Load(ds);
  Handle* h = Open("GENERAL");
  const std::string report = CheckArea(ds, "GENERAL");
  ASSERT_NE(report, "");
  auto hdrBefore = kz_test::ReadBytes(ds / "MSGS/GENERAL.HDR");
  HeaderBytes hdr = NewHeader("ALICE", "ALL", "Refused");
  const HeaderBytes callerCopy = hdr;
  Buffer b({"text", "more text"});
  EXPECT_EQ(MsgPost(*h, b.msg, hdr, 1, true, true, 0), 0);
  EXPECT_EQ(hdr, callerCopy);
  auto hdrAfter = kz_test::ReadBytes(ds / "MSGS/GENERAL.HDR");
  // The area header, both indexes and every message are as they were;
  // only the free chain changed (allocating a record grew the file).
  ASSERT_GE(hdrAfter.size(), hdrBefore.size());
  EXPECT_TRUE(std::equal(hdrBefore.begin() + 12, hdrBefore.begin() + 8332, hdrAfter.begin() + 12));
  for (const auto& m : ds.manifest()["areas"]["GENERAL"]["messages"]) {
    const std::size_t at = HdrOffset(m["record"].get<int32_t>());
    EXPECT_TRUE(std::equal(hdrBefore.begin() + at, hdrBefore.begin() + at + 256, hdrAfter.begin() + at))
        << "message " << m["number"];
  }
  EXPECT_EQ(CheckArea(ds, "GENERAL"), report) << "no unreferenced text, no new problem";
}

TEST_F(TrimAttachTest, AReadFailureWhileTheIdEntersIndexOneLeavesNothing) {
  DataSet ds;
  Load(ds);
  auto plan = std::make_shared<ReadFault::Plan>();
  // Only the file opened for LOCAL.HDR is wrapped. The wrapper is removed after Open, so later
  // opens are plain.
  SetFileWrapperForTests([plan](std::unique_ptr<IFile> f) -> std::unique_ptr<IFile> {
    if (!f->Path().ends_with("LOCAL.HDR")) return f;
    return std::make_unique<ReadFault>(std::move(f), plan);
  });
  Handle* h = Open("LOCAL");
  SetFileWrapperForTests(nullptr);
  Buffer b({"first"});
  HeaderBytes first = NewHeader("SYSOP", "ALL", "First");
  ByteView(first).SetI32(msghdr::kId, 5000);
  ASSERT_EQ(MsgPost(*h, b.msg, first, 0, false, true, 0), 1);
  // The second post's id shares the first's bucket of index 1, so entering
  // it reads the first header, whose read fails; its number's bucket is empty.
  HeaderBytes second = NewHeader("SYSOP", "ALL", "Second");
  // 5000 and 3976 differ by 1024, and the fault covers exactly the 256 bytes of header record 1.
  ByteView(second).SetI32(msghdr::kId, 5000 - 1024);
  plan->from = HdrOffset(1);
  plan->to = HdrOffset(1) + 256;
  plan->armed = true;
  EXPECT_EQ(MsgPost(*h, b.msg, second, 0, false, true, 0), 0);
  plan->armed = false;
  EXPECT_GT(plan->failures, 0);
  HeaderBytes out;
  EXPECT_EQ(FindHeader(*h, out, kByNumber, 2, 0), 0);
  EXPECT_EQ(FindHeader(*h, out, kById, 5000 - 1024, 0), 0);
  EXPECT_EQ(h->Subtype().I32(subtype::kCount), 1);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "") << "the header is in neither index and its text is freed";
  // The failed insertion counts one error, releases number 2, and frees the second post's text.
  EXPECT_EQ(h->ErrorCount(), 1);
  // The next post takes number 2.
  HeaderBytes third = NewHeader("SYSOP", "ALL", "Third");
  ASSERT_NE(MsgPost(*h, b.msg, third, 0, true, true, 0), 0);
  EXPECT_EQ(Field(third, msghdr::kNumber), 2);
  EXPECT_EQ(CheckArea(ds, "LOCAL"), "");
}

// No number above INT32_MAX exists, so the post fails before anything is written.
TEST_F(TrimAttachTest, AHighestNumberAtTheLimitFailsThePost) {
  DataSet ds;
  Load(ds);
  Handle* h = Open("LOCAL");
  PatchI32(ds / "MSGS/LOCAL.HDR", SubtypeOffset(subtype::kHighest), INT32_MAX);
  auto before = TakeSnapshot(ds.dir());
  HeaderBytes hdr = NewHeader("SYSOP", "ALL", "Too high");
  Buffer b({"x"});
  EXPECT_EQ(MsgPost(*h, b.msg, hdr, 0, true, true, 0), 0);
  EXPECT_EQ(TakeSnapshot(ds.dir()), before);
}

// --- attachments --------------------------------------------------------------------------

TEST_F(TrimAttachTest, KillingTheMessageDeletesItsAttachment) {
  // In the dataset, GENERAL's message 1024 carries ATTACH/NOTE.TXT.
  DataSet ds;
  Load(ds);
  Handle* h = Open("GENERAL");
  ASSERT_TRUE(Exists(ds / "ATTACH/NOTE.TXT"));
  KillMsgId(*h, 1024);
  EXPECT_FALSE(Exists(ds / "ATTACH/NOTE.TXT"));
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
}

// Each case uses a fresh dataset, patched before Load so the engine sees it. A keep byte of 1, a
// name that climbs out of the folder, a lower-case name or a leading blank each leave the file in
// place.
TEST_F(TrimAttachTest, AttachmentsThatMustStay) {
  struct Case {
    const char* what;
    std::string name;          // the attached name stored
    uint8_t keep190;
    std::string file;          // the file that must stay
  };
  const std::vector<Case> cases = {
      {"byte 190 = 1", "NOTE.TXT", 1, "ATTACH/NOTE.TXT"},
      {"a traversal", "..\\X.INI", 0, "X.INI"},
      {"a lower-case name", "a.txt", 0, "ATTACH/a.txt"},
      {"a blank name", " NOTE.TXT", 0, "ATTACH/NOTE.TXT"},
  };
  for (const Case& c : cases) {
    DataSet ds;
    Touch(ds / c.file);
    std::string hdr = ds / "MSGS/GENERAL.HDR";
    const std::size_t at = HdrOffset(Record(ds, "GENERAL", 1024));
    PatchBytes(hdr, at + msghdr::kAttach, ShortString(c.name));
    PatchBytes(hdr, at + msghdr::kAttachKeep, {c.keep190});
    Load(ds);
    Handle* h = Open("GENERAL");
    KillMsgId(*h, 1024);
    EXPECT_TRUE(Exists(ds / c.file)) << c.what;
    EXPECT_EQ(CheckArea(ds, "GENERAL"), "") << c.what;
    Restart();
  }
}

// Message 4 points to the same text as message 3, so killing message 4 leaves the attachment on
// disk.
TEST_F(TrimAttachTest, ASharedTextKeepsTheAttachment) {
  DataSet ds;
  // GENEALOG's message 4 shares message 3's text.
  std::string hdr = ds / "MSGS/GENEALOG.HDR";
  PatchBytes(hdr, HdrOffset(Record(ds, "GENEALOG", 4)) + msghdr::kAttach, ShortString("NOTE.TXT"));
  Load(ds);
  Handle* h = Open("GENEALOG");
  KillMsgId(*h, 4);
  EXPECT_TRUE(Exists(ds / "ATTACH/NOTE.TXT"));
  EXPECT_EQ(CheckArea(ds, "GENEALOG"), "");
}

TEST_F(TrimAttachTest, AnAttachmentPathOver57CharactersIsNeitherCutNorDeleted) {
  DataSet ds;
  // A 46-character attachment folder: with a 12-character name the path
  // has 58 characters, with an 11-character name 57.
  const std::string sub = std::string(35, 'L');
  // The folder is 10 characters of "K:\ATTACH\", 35 Ls and a final backslash, 46 in all.
  const std::string folder = "K:\\ATTACH\\" + sub + "\\";
  ASSERT_EQ(folder.size(), 46u);
  PatchBytes(ds / "CONFIG.KZ2", 6209, ShortString(folder));
  const std::string dir = ds / ("ATTACH/" + sub);
  Touch(dir + "/ABCDEFGH.TXT");
  Touch(dir + "/ABCDEFG.TXT");
  Touch(dir + "/ABCDEFGH.TX");  // what a path cut to 57 would name
  struct Case {
    std::string name;
    bool deleted;
  };
  // The 12-character name goes on message 1024 and the 11-character name on 2048.
  for (const Case& c : {Case{"ABCDEFGH.TXT", false}, Case{"ABCDEFG.TXT", true}}) {
    std::string hdr = ds / "MSGS/GENERAL.HDR";
    PatchBytes(hdr, HdrOffset(Record(ds, "GENERAL", c.name.size() == 12 ? 1024 : 2048)) + msghdr::kAttach,
               ShortString(c.name));
  }
  Load(ds);
  Handle* h = Open("GENERAL");
  // The 58-character path is neither deleted nor cut to 57 characters, so ABCDEFGH.TX survives
  // too.
  KillMsgId(*h, 1024);
  EXPECT_TRUE(Exists(dir + "/ABCDEFGH.TXT"));
  EXPECT_TRUE(Exists(dir + "/ABCDEFGH.TX"));
  KillMsgId(*h, 2048);
  EXPECT_FALSE(Exists(dir + "/ABCDEFG.TXT")) << "57 characters are allowed";
  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
}

TEST_F(TrimAttachTest, WithoutAnAttachmentFolderNothingIsDeleted) {
  DataSet ds;
  // A length byte of 0 clears the attachment folder, so the kill touches neither copy of NOTE.TXT.
  PatchBytes(ds / "CONFIG.KZ2", 6209, {0});
  Touch(ds / "NOTE.TXT");
  Load(ds);
  Handle* h = Open("GENERAL");
  KillMsgId(*h, 1024);
  EXPECT_TRUE(Exists(ds / "NOTE.TXT"));
  EXPECT_TRUE(Exists(ds / "ATTACH/NOTE.TXT"));
}
