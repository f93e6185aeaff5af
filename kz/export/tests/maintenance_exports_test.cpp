// The maintenance exports: byte results, the area repaired on the handle
// whose OpenSub refused it, and a progress callback whose engine calls are
// refused at once while the repair goes on to its end.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/export_fixture.h"
#include "support/posting.h"

using namespace kz_test;

namespace {

class MaintenanceExportsTest : public ExportTest {};

// The callback receives only a text and a number, so the handle and the tallies travel through
// these globals. The test resets them before each repair.
HandleRec* g_handle = nullptr;
int g_reports = 0;
int g_accepted = 0;

// Every kind of engine call from inside the callback, on the repairing
// handle: each must answer its failure value.
void CallsTheEngine(const char*, int32_t) {
  ++g_reports;
  uint8_t header[KZ_MSGHEADER_SIZE] = {};
  uint8_t banner[KZ_BANNER_SIZE] = {};
  MsgBuffer msg;
  std::memset(&msg, 0, sizeof msg);
  // Each call that answers anything other than its failure value is counted; the test expects the
  // total to stay 0.
  if (OpenSub(g_handle, PStr("GENERAL"), 1, 1, 1) != 0) ++g_accepted;
  if (FindHeader(g_handle, header, KZ_BY_NUMBER, 1, 0) != 0) ++g_accepted;
  if (RepairSubboard(g_handle, nullptr) != 0) ++g_accepted;
  if (DeleteSubboard(g_handle, PStr("LOCAL"), 1) != 0) ++g_accepted;
  if (HandleSize() != 0) ++g_accepted;
  if (TallowbrookInit(PStr(""), PStr(""), PStr(""), banner) != nullptr) ++g_accepted;
  // Neither of these two answers anything. The test checks afterwards that the handle still exists
  // and that GENERAL is open again.
  TallowbrookDone(g_handle);
  CloseSub(g_handle);
}

}  // namespace

TEST_F(MaintenanceExportsTest, CallsFromAProgressCallbackAreRefusedAndTheRepairFinishes) {
  DataSet ds;
  HandleRec* h = Init(ds);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 1);
  g_handle = h;
  g_reports = 0;
  g_accepted = 0;
  // The repair must report success even though every call made from its callbacks was refused.
  EXPECT_EQ(RepairSubboard(h, &CallsTheEngine), 1);
  EXPECT_GT(g_reports, 0);
  EXPECT_EQ(g_accepted, 0);
  EXPECT_EQ(GetHandleCount(), 1) << "the TallowbrookDone from the callback did nothing";
  // The LOCAL area's files still exist, so the DeleteSubboard made from the callback changed
  // nothing.
  EXPECT_TRUE(std::filesystem::exists(ds / "MSGS/LOCAL.HDR"));
  EXPECT_EQ(CheckArea(ds, "GENERAL", true), "");
  uint8_t header[KZ_MSGHEADER_SIZE];
  // Message 1 is found on the same handle after the callback's CloseSub, which shows the area open
  // again once the repair ends.
  EXPECT_NE(FindHeader(h, header, KZ_BY_NUMBER, 1, 0), 0) << "the area is open again after the repair";
  for (const std::string& f : OpenFilesOf(h)) EXPECT_TRUE(HeaderLockFree(f)) << f;
  EXPECT_EQ(*GetErrorCountPtr(h), 0);
  TallowbrookDone(h);
}

TEST_F(MaintenanceExportsTest, AnAreaOpenSubRefusedIsRepairedOnTheSameHandle) {
  // The data set is built with a GENERAL header that OpenSub refuses, as checked just below.
  DataSet ds({}, {"hdr-datastart-140"});
  HandleRec* h = Init(ds);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(OpenSub(h, PStr("GENERAL"), 1, 1, 1), 0);
  EXPECT_EQ(RepairSubboard(h, nullptr), 1);
  uint8_t header[KZ_MSGHEADER_SIZE];
  // After the repair the handle reads the area without a new OpenSub.
  EXPECT_NE(FindHeader(h, header, KZ_BY_NUMBER, 2048, 0), 0);
  EXPECT_EQ(CheckArea(ds, "GENERAL", true), "");
  TallowbrookDone(h);
}

TEST_F(MaintenanceExportsTest, AddAndDeleteAnswerBytes) {
  DataSet ds;
  HandleRec* h = Init(ds);
  ASSERT_NE(h, nullptr);
  uint8_t subtype[KZ_SUBTYPE_SIZE] = {};
  uint8_t dirHeader[KZ_DIRHEADER_SIZE] = {};
  std::memcpy(dirHeader + 85, "\012K:\\FILES\\X", 11);
  EXPECT_EQ(AddSubboard(h, PStr("NEWAREA"), subtype, PStr("K:\\MSGS\\")), 1);
  // Adding a name that already exists answers 0.
  EXPECT_EQ(AddSubboard(h, PStr("NEWAREA"), subtype, PStr("K:\\MSGS\\")), 0);
  EXPECT_NE(GetRamIndex(h, PStr("NEWAREA"), 1), 0);
  // A null header is refused with 0 for both kinds of add.
  EXPECT_EQ(AddSubboard(h, PStr("NULLHDR"), nullptr, PStr("K:\\MSGS\\")), 0);
  EXPECT_EQ(AddDirectory(h, PStr("NEWDIR"), dirHeader, PStr("K:\\DIRS\\")), 1);
  EXPECT_EQ(AddDirectory(h, PStr("NULLHDR"), nullptr, PStr("K:\\DIRS\\")), 0);
  EXPECT_EQ(DeleteSubboard(h, PStr("NEWAREA"), 0), 1);
  EXPECT_EQ(DeleteDirectory(h, PStr("NEWDIR"), 0), 1);
  // A second delete of the same directory answers 0.
  EXPECT_EQ(DeleteDirectory(h, PStr("NEWDIR"), 0), 0);
  EXPECT_EQ(GetRamIndex(h, PStr("NEWAREA"), 1), 0);
  TallowbrookDone(h);
}
