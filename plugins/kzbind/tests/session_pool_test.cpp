// The session pool and session opening, against the stand-in engine.
#include <stdlib.h>

#include <cstring>

#include "kzbind/engine_calls.h"
#include "kzbind_fixture.h"

namespace kzbind_test {
namespace {

using namespace lark::kzbind;

// Counts the lines that contain the text, not how many times it occurs.
int Mentions(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// The name a test hides from the binding.
const char* g_hidden = nullptr;

// Once installed through SetSymbolLookup, this lookup answers null for the g_hidden name and the
// library's real symbol for every other name. While g_hidden is null, nothing is hidden.
void* HidingLookup(const lark::platform::Library& library, const char* name) {
  return g_hidden && std::strcmp(name, g_hidden) == 0 ? nullptr : library.Symbol(name);
}

// No library was installed in the program folder. The pool's start logs the failure once, and each
// of the two acquires logs it again, making three mentions.
TEST_F(FakeEngineTest, AMissingLibraryIsLoggedAtLoadAndAtEveryAcquire) {
  InitEngineSessionPool();
  std::vector<std::string> lines = LoggedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Failed to open KZ.DLL"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Forums/FileLib"), std::string::npos) << lines[0];

  EXPECT_EQ(AcquireEngineSession(), -1);
  EXPECT_EQ(AcquireEngineSession(), -1);
  EXPECT_EQ(Mentions(LoggedLines(), "Failed to open KZ.DLL"), 3);
  EXPECT_EQ(GetEngineSession(0), nullptr);
}

// Each export is hidden in turn. Every acquire must fail with exactly one log line that names the
// export, make no engine call, and hand back the load it took.
TEST_F(FakeEngineTest, EachMissingExportFailsTheOpeningBeforeAnyEngineCall) {
  InstallFake();
  // The 41 exports the binding takes and the handle's three accessors.
  const char* const names[] = {
      "HandleSize",    "TallowbrookInit", "TallowbrookDone",   "GetMemory",      "ClearMsg",
      "AddLine",       "InsertLine",      "DeleteLine",        "AddIAddr",       "DisposeMsg",
      "SubListCount",  "GetListRAMNo",    "GetListIndexNo",    "GetRamIndex",    "OpenSub",
      "CloseSub",      "FindHeader",      "UnpackMsg",         "GetIAddress",    "SearchText",
      "SetLogged",     "MsgPost",         "AutoTrim",          "KillMsgId",      "MSearch",
      "AddMember",     "DeleteMember",    "UpdateHighMsg",     "SearchDescription", "GetDescription",
      "CloseDir",      "ReadDir",         "WriteDir",          "Dsearch",        "FilePath",
      "OpenDirByName", "DirRecs",         "DescRecs",          "UpdateFileCount", "NewFile",
      "KillFile",      "GetSubtypePtr",   "GetDirHeaderPtr",   "GetErrorCountPtr"};
  ASSERT_EQ(std::size(names), 44u);
  SetSymbolLookup(&HidingLookup);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    g_hidden = name;
    std::size_t before = LoggedLines().size();
    EXPECT_EQ(AcquireEngineSession(), -1);
    std::vector<std::string> lines = LoggedLines();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find(std::string("export ") + name), std::string::npos) << lines.back();
    EXPECT_EQ(TotalCalls(), 0);
    // The session's load was given back: only the test's own remains.
    EXPECT_EQ(lark::platform::LoadCount(fake_.path()), 1);
  }
  g_hidden = nullptr;
  // With nothing hidden, slot 0 is still free, so none of the failed acquires left a slot in use.
  EXPECT_EQ(AcquireEngineSession(), 0);
}

TEST_F(FakeEngineTest, AFailedEngineStartAnswersMinusOneAndTheNextAcquireStartsAgain) {
  InstallFake();
  ::setenv("FAKE_KZ_FAIL_INIT", "1", 1);
  EXPECT_EQ(AcquireEngineSession(), -1);
  EXPECT_EQ(GetEngineSession(0), nullptr);
  // The failed start's load stays (so the engine logs its reason once, not
  // at every try), beside the test's own: one load, however many tries.
  EXPECT_EQ(lark::platform::LoadCount(fake_.path()), 2);
  EXPECT_EQ(AcquireEngineSession(), -1);
  EXPECT_EQ(lark::platform::LoadCount(fake_.path()), 2);
  // A failed start is never followed by TallowbrookDone.
  EXPECT_EQ(Calls("TallowbrookInit"), 2);
  EXPECT_EQ(Calls("TallowbrookDone"), 0);

  ::unsetenv("FAKE_KZ_FAIL_INIT");
  EXPECT_EQ(AcquireEngineSession(), 0);
  EXPECT_EQ(Calls("TallowbrookInit"), 3);
  // A start that succeeds gives the kept load back: the session's and the test's remain.
  EXPECT_EQ(lark::platform::LoadCount(fake_.path()), 2);
  ASSERT_NE(GetEngineSession(0), nullptr);
  EXPECT_TRUE(GetEngineSession(0)->Usable());
  EXPECT_EQ(std::memcmp(GetEngineSession(0)->banner.data(), KZ_BANNER, KZ_BANNER_SIZE), 0);
}

// InitEngineSessionPool opens one idle session. The 13 acquires take slots 0 to 12, and slot 0
// reuses that idle session, so only 13 starts happen in all.
TEST_F(FakeEngineTest, TheFirstOfThirteenHoldersToReleaseClosesItsSession) {
  InstallFake();
  InitEngineSessionPool();
  EXPECT_EQ(Calls("TallowbrookInit"), 1);
  EXPECT_EQ(Calls("TallowbrookDone"), 0);
  std::vector<int> held;
  for (int i = 0; i < 13; ++i) held.push_back(AcquireEngineSession());
  for (int i = 0; i < 13; ++i) EXPECT_EQ(held[static_cast<std::size_t>(i)], i);
  // The idle session from the load was reused for slot 0.
  EXPECT_EQ(Calls("TallowbrookInit"), 13);

  // With 13 sessions in use, more than kIdleSessions, the first release closes its session and the
  // slot reads null. The other twelve stay open and idle after their release.
  ReleaseEngineSession(held[0]);
  EXPECT_EQ(Calls("TallowbrookDone"), 1);
  EXPECT_EQ(GetEngineSession(held[0]), nullptr);
  for (int i = 1; i < 13; ++i) ReleaseEngineSession(held[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Calls("TallowbrookDone"), 1);
  for (int i = 1; i < 13; ++i) EXPECT_NE(GetEngineSession(i), nullptr) << i;

  // An idle open session is taken before the lower, empty slot 0.
  EXPECT_EQ(AcquireEngineSession(), 1);
  EXPECT_EQ(Calls("TallowbrookInit"), 13);
}

TEST_F(FakeEngineTest, TakingIdleSessionsFirstKeepsTheOpenOnesWithinTheIdleLimit) {
  InstallFake();
  std::vector<int> held;
  for (int i = 0; i < 13; ++i) held.push_back(AcquireEngineSession());
  // At the end, 13 starts minus 1 close leaves 12 open sessions, which equals kIdleSessions.
  ReleaseEngineSession(held[0]);  // thirteen in use: closed
  ReleaseEngineSession(held[5]);  // twelve in use: kept
  // Taking the empty slot 0 here would open a thirteenth session that
  // the releases below, all within the limit, would keep.
  EXPECT_EQ(AcquireEngineSession(), 5);
  for (int i = 1; i < 13; ++i) ReleaseEngineSession(held[static_cast<std::size_t>(i)]);
  EXPECT_EQ(Calls("TallowbrookInit") - Calls("TallowbrookDone"), kIdleSessions);
}

TEST_F(FakeEngineTest, ReleasingMinusOneOrASlotNotInUseChangesNothing) {
  InstallFake();
  ASSERT_EQ(AcquireEngineSession(), 0);
  // Slot -1, the out-of-range 97 and the never-acquired 5 are each ignored. The next acquire
  // answers 1, which shows slot 0 is still held.
  for (int slot : {-1, 97, 5}) ReleaseEngineSession(slot);
  EXPECT_EQ(AcquireEngineSession(), 1);
  EXPECT_EQ(GetEngineSession(-1), nullptr);
  EXPECT_EQ(GetEngineSession(97), nullptr);
}

// Pauses are recorded rather than slept. Waiting with 0 tries once and never pauses.
TEST_F(FakeEngineTest, WaitingWithEverySlotBusyTriesAndPausesFifteenTimes) {
  InstallFake();
  for (int i = 0; i < kEngineSlots; ++i) ASSERT_EQ(AcquireEngineSession(), i);
  EXPECT_EQ(WaitForEngineSession(0), -1);
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(WaitForEngineSession(15), -1);
  std::vector<std::chrono::milliseconds> pauses = Pauses();
  ASSERT_EQ(pauses.size(), 15u);
  for (auto p : pauses) EXPECT_EQ(p, std::chrono::milliseconds(1000));

  // The released slot 40 is found before any pause, so the count stays at 15.
  ReleaseEngineSession(40);
  EXPECT_EQ(WaitForEngineSession(15), 40);
  EXPECT_EQ(Pauses().size(), 15u);
}

// With no setting the folder is kzbbs/ inside the program folder. A relative CONFIG.KZ2 has its
// backslashes turned into slashes and is joined to the program folder, while an absolute one is
// used as it stands. Freeing the pool after each case makes the next acquire open a new session
// that reads the settings again.
TEST_F(FakeEngineTest, TheBoardFolderComesFromTheSettingsRelativeToTheProgramFolder) {
  InstallFake();
  const std::string folder = ProgramFolder() + "/";
  struct Case {
    const char* ini;
    std::string expected;
  } cases[] = {
      {"", folder + "kzbbs/"},
      {"[KZBBS]\nCONFIG.KZ2=board\\data\\\n", folder + "board/data/"},
      {"[KZBBS]\nCONFIG.KZ2=/srv/bbs/\n", "/srv/bbs/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteIni(c.ini);
    int slot = AcquireEngineSession();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(GetEngineSession(slot)->dataDir, c.expected);
    EXPECT_EQ(LastText(), c.expected);
    FreeEngineSessionPool();
  }
}

TEST_F(FakeEngineTest, AnAreaOrDirectoryIsOpenedOncePerAcquire) {
  InstallFake();
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0);
  EngineSession& s = *GetEngineSession(slot);
  // The name reaches the engine in upper case, so "general", "GENERAL" and "General" all name the
  // same area. Reopening it within one acquire calls the engine only once.
  EXPECT_EQ(OpenSub(s, "general", true, true, false), 1);
  EXPECT_EQ(LastText(), "GENERAL");
  EXPECT_EQ(OpenSub(s, "GENERAL", true, true, false), 1);
  EXPECT_EQ(OpenSub(s, "General", true, false, false), 1);
  EXPECT_EQ(Calls("OpenSub"), 1);
  // With these flags the engine is called again even though the area is already open.
  EXPECT_EQ(OpenSub(s, "GENERAL", false, false, true), 1);
  EXPECT_EQ(Calls("OpenSub"), 2);
  // A nine-character name is refused with 0 and never reaches the engine.
  EXPECT_EQ(OpenSub(s, "LONGNAME9", true, true, true), 0);
  EXPECT_EQ(Calls("OpenSub"), 2);

  EXPECT_EQ(OpenDirByName(s, "uploads", true), 1);
  EXPECT_EQ(OpenDirByName(s, "UPLOADS", false), 1);
  EXPECT_EQ(Calls("OpenDirByName"), 1);

  // After a release and a new acquire of the same slot, the next open calls the engine again.
  ReleaseEngineSession(slot);
  ASSERT_EQ(AcquireEngineSession(), slot);
  EXPECT_EQ(OpenSub(s, "GENERAL", true, true, false), 1);
  EXPECT_EQ(OpenDirByName(s, "UPLOADS", true), 1);
  EXPECT_EQ(Calls("OpenSub"), 3);
  EXPECT_EQ(Calls("OpenDirByName"), 2);

  // A closed area or directory is opened again.
  CloseSub(s);
  CloseDir(s);
  EXPECT_EQ(OpenSub(s, "GENERAL", true, true, false), 1);
  EXPECT_EQ(OpenDirByName(s, "UPLOADS", true), 1);
  EXPECT_EQ(Calls("OpenSub"), 4);
  EXPECT_EQ(Calls("OpenDirByName"), 3);
}

TEST_F(FakeEngineTest, NamesAreUpperCasedInACopyAndNeverCut) {
  InstallFake();
  int slot = AcquireEngineSession();
  ASSERT_GE(slot, 0);
  EngineSession& s = *GetEngineSession(slot);
  uint8_t record[KZ_MEMBERREC_SIZE] = {};
  struct Case {
    const char* export_name;
    void (*call)(EngineSession&, std::string_view, uint8_t*);
  } cases[] = {
      {"GetRamIndex", [](EngineSession& s, std::string_view n, uint8_t*) { GetRamIndex(s, n, 1); }},
      {"MSearch", [](EngineSession& s, std::string_view n, uint8_t* r) { MSearch(s, n, r); }},
      {"UpdateHighMsg", [](EngineSession& s, std::string_view n, uint8_t*) { UpdateHighMsg(s, n, 5); }},
      {"KillFile", [](EngineSession& s, std::string_view n, uint8_t*) { KillFile(s, n, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.export_name);
    // The name is passed as a char array so that the check below sees it still in lower case: the
    // upper-casing works on a copy.
    char name[] = "general";
    c.call(s, name, record);
    EXPECT_STREQ(name, "general");
    EXPECT_EQ(LastText(), "GENERAL");
    EXPECT_EQ(Calls(c.export_name), 1);
    // A 40-character name is not cut down to fit. The call is skipped altogether and the export's
    // count stays at 1.
    c.call(s, std::string(40, 'a'), record);
    EXPECT_EQ(Calls(c.export_name), 1);
  }
  EXPECT_EQ(GetRamIndex(s, "general", 1), 3);
  uint8_t dirRec[KZ_DIRREC_SIZE] = {};
  int32_t found = -1;
  // Dsearch passes the file name without changing its case. The installed engine answers record 7
  // for it.
  Dsearch(s, "readme.txt", dirRec, &found);
  EXPECT_EQ(found, 7);
  EXPECT_EQ(LastText(), "readme.txt");
  // The 13-character name yields 0 without any engine call.
  Dsearch(s, "thirteen.char", dirRec, &found);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(Calls("Dsearch"), 1);
  EXPECT_EQ(GetIAddress(s, 1), "sender@example.org");
  EXPECT_EQ(FilePath(s, dirRec), "K:\\");
}

}  // namespace
}  // namespace kzbind_test
