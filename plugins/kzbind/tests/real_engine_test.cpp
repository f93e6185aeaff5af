// The binding over the build's kz.so and a kzgen standard set.
#include <string>
#include <vector>

#include "kzbind/engine_calls.h"
#include "kzbind/line_list.h"
#include "kzbind_fixture.h"
#include "kzcheck/kzcheck.h"
#include "lark/kz_dos_path.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

// The area name is given in lower case. Each message is located by its number, and the header's
// TEXT field is what UnpackMsg takes to read its lines.
TEST_F(RealEngineTest, MessagesOfGeneralReadAsTheSetWroteThem) {
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0) << testing::PrintToString(LoggedLines());
  EngineSession& s = *GetEngineSession(slot);
  EXPECT_EQ(s.dataDir, Board());
  ASSERT_EQ(OpenSub(s, "general", true, true, true), 1);
  ASSERT_NE(s.subtype, nullptr);
  const nlohmann::json& messages = Manifest()["areas"]["GENERAL"]["messages"];
  EXPECT_EQ(kz_get_i32(s.subtype, KZ_SUBTYPE_COUNT), static_cast<int32_t>(messages.size()));
  ASSERT_FALSE(messages.empty());
  for (const nlohmann::json& m : messages) {
    SCOPED_TRACE(m["number"].get<int>());
    uint8_t header[KZ_MSGHEADER_SIZE] = {};
    ASSERT_NE(FindHeader(s, header, KZ_BY_NUMBER, m["number"].get<int32_t>(), 0), 0);
    LineList lines;
    UnpackMsg(s, kz_get_i32(header, KZ_MSGHDR_TEXT), lines, false);
    EXPECT_EQ(lines.Lines(), m["lines"].get<std::vector<std::string>>());
  }
  EXPECT_EQ(s.Errors(), 0);
}

// FilePath answers the record's DOS folder, which NormaliseDirName turns into "K:\ALT\FULL\".
// DosPathToHost resolves K: against the session's dataDir, which yields the file under the board
// folder.
TEST_F(RealEngineTest, AFileInItsAlternateFolderIsFoundOnTheHost) {
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0) << testing::PrintToString(LoggedLines());
  EngineSession& s = *GetEngineSession(slot);
  ASSERT_EQ(OpenDirByName(s, "UPLOADS", true), 1);
  uint8_t rec[KZ_DIRREC_SIZE] = {};
  int32_t record = 0;
  Dsearch(s, "FULL.DAT", rec, &record);
  ASSERT_GT(record, 0);
  EXPECT_EQ(rec[KZ_DIRREC_IN_ALT_PATH], 1);
  std::string folder = FilePath(s, rec);
  EXPECT_EQ(lark::kz::NormaliseDirName(folder), "K:\\ALT\\FULL\\");
  auto host = lark::kz::DosPathToHost(lark::kz::NormaliseDirName(folder) + "FULL.DAT", s.dataDir);
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, Board() + "/ALT/FULL/FULL.DAT");
  EXPECT_EQ(lark::test::ReadFile(*host).size(), 4096u);
}

// With the real engine a list holds 1000 lines. The 1001st line and an insert are both refused
// without changing the list.
TEST_F(RealEngineTest, AThousandLinesFitAndTheNextIsReportedNotAdded) {
  ASSERT_GE(AcquireEngineSession(), 0) << testing::PrintToString(LoggedLines());
  LineList list;
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(AddTextLine(list, "line " + std::to_string(i)));
  EXPECT_FALSE(AddTextLine(list, "line 1001"));
  EXPECT_FALSE(InsertTextLine(list, "line 0", 1));
  EXPECT_EQ(list.Count(), 1000);
  EXPECT_EQ(list.Line(0), "line 1");
  EXPECT_EQ(list.Line(999), "line 1000");
  InitLineList(list);
  EXPECT_TRUE(SplitTextToLines(list, std::string(999, '\n'), 78));
  EXPECT_FALSE(SplitTextToLines(list, "one\ntwo", 78));
  EXPECT_EQ(list.Count(), 1000);
}

// The pool's idle session holds one load. Session a takes that idle session and b adds a second
// load. Once the pool is freed, no load is left.
TEST_F(RealEngineTest, TheLastSessionsCloseUnloadsTheEngine) {
  InitEngineSessionPool();
  EXPECT_EQ(lark::platform::LoadCount(KzPath()), 1);
  int a = AcquireEngineSession();
  int b = AcquireEngineSession();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(lark::platform::LoadCount(KzPath()), 2);
  ReleaseEngineSession(a);
  ReleaseEngineSession(b);
  FreeEngineSessionPool();
  EXPECT_EQ(lark::platform::LoadCount(KzPath()), 0);
}

class DemoBoardTest : public RealEngineTest {
 protected:
  DemoBoardTest() { variants_ = {"demo"}; }
};

TEST_F(DemoBoardTest, TheDemoBoardHoldsItsAreasAndDirectoriesAndPassesTheCheck) {
  // Any problem kzcheck finds is reported as its own failure, so every problem is listed instead
  // of just the first.
  kzcheck::Report report = kzcheck::CheckDataSet(Board(), {}, {}, "K=" + Board());
  for (const kzcheck::Problem& p : report) ADD_FAILURE() << kzcheck::Format(p);

  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0) << testing::PrintToString(LoggedLines());
  EngineSession& s = *GetEngineSession(slot);
  const char* const areas[] = {"GENERAL", "GENEALOG", "LOCAL", "SUGGEST", "MAIL"};
  const char* const directories[] = {"GAMES", "UTILS", "UPLOADS", "DOCS", "PRIVATE"};
  // SubListCount(s, 0) counts areas and SubListCount(s, 1) counts directories. GetRamIndex uses 1
  // for areas and 2 for directories.
  EXPECT_EQ(SubListCount(s, 0), 5);
  EXPECT_EQ(SubListCount(s, 1), 5);
  for (const char* name : areas) {
    SCOPED_TRACE(name);
    EXPECT_GT(GetRamIndex(s, name, 1), 0);
    EXPECT_EQ(OpenSub(s, name, true, true, true), 1);
  }
  EXPECT_EQ(OpenSub(s, "GENERAL", true, true, true), 1);
  EXPECT_EQ(kz_get_i32(s.subtype, KZ_SUBTYPE_COUNT), 15) << "16 numbers, one killed";
  for (const char* name : directories) {
    SCOPED_TRACE(name);
    EXPECT_GT(GetRamIndex(s, name, 2), 0);
    EXPECT_EQ(OpenDirByName(s, name, true), 1);
    EXPECT_TRUE(lark::test::FileExists(Board() + "/FILES/" + name));
  }
  EXPECT_EQ(s.Errors(), 0);
}

}  // namespace
}  // namespace kzbind_test
