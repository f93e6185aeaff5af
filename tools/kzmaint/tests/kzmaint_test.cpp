// kzmaint on a copy of the standard set: adding, deleting and repairing
// areas and directories from the command line through kz.so, with the
// progress printed and the exit status telling the engine's answer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>

#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"
#include "support/peer.h"

namespace {

// Status stays -1 when popen fails or kzmaint does not exit normally.
struct Outcome {
  int status = -1;
  std::string out;
};

// kzmaint with `args` (shell words, quoted by the caller); stdout and
// stderr together.
Outcome Kzmaint(const std::string& args) {
  // Merging stderr into the pipe puts usage text and engine errors into out, so the assertions can
  // search it and failures can show it.
  std::string cmd = std::string(LARK_BIN_DIR) + "/kzmaint " + args + " 2>&1";
  Outcome r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) r.out += buf;
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Board(const kz_test::DataSet& ds) { return "--board '" + ds.dir() + "' "; }

// Runs the lenient kzcheck on the one named area or directory. The result is an empty string when
// it finds no problem, and otherwise one formatted line per problem, which then shows in the
// failure.
std::string Check(const kz_test::DataSet& ds, const std::string& name) {
  kzcheck::Options o;
  o.lenient = true;
  std::string out;
  for (const auto& p : kzcheck::CheckDataSet(ds.dir(), o, name)) out += kzcheck::Format(p) + "\n";
  return out;
}

class KzmaintTest : public kz_test::EngineTest {};

}  // namespace

// The steps share one data set and depend on their order. After the adds and deletes, a strict
// check of the whole set must report nothing.
TEST_F(KzmaintTest, AddsAndDeletesAreasAndDirectories) {
  kz_test::DataSet ds;
  Outcome r = Kzmaint(Board(ds) + "add-area NEWAREA 'K:\\MSGS\\' 'A new area'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("add-area NEWAREA: done"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(ds / "MSGS/NEWAREA.HDR"));
  EXPECT_EQ(Check(ds, "NEWAREA"), "");

  // GENERAL already exists in the standard set, so the engine answers 0 and kzmaint exits with 1
  // and prints "refused".
  r = Kzmaint(Board(ds) + "add-area GENERAL 'K:\\MSGS\\'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("refused"), std::string::npos) << r.out;

  r = Kzmaint(Board(ds) + "add-dir NEWDIR 'K:\\DIRS\\' 'K:\\FILES\\NEWDIR\\'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(ds / "DIRS/NEWDIR.KZ2"));
  EXPECT_TRUE(std::filesystem::exists(ds / "DIRS/NEWDIR.EDF"));

  r = Kzmaint(Board(ds) + "delete-area LOCAL --files");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(ds / "MSGS/LOCAL.HDR"));
  r = Kzmaint(Board(ds) + "delete-dir UTILS");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(ds / "DIRS/UTILS.KZ2")) << "without --files the files stay";
  // Deleting UTILS a second time fails because the first delete removed it from the listing, even
  // though its files stayed.
  EXPECT_EQ(Kzmaint(Board(ds) + "delete-area NOSUCH").status, 1);
  EXPECT_EQ(Kzmaint(Board(ds) + "delete-dir UTILS").status, 1) << "no longer listed";
  EXPECT_EQ(kzcheck::CheckDataSet(ds.dir(), {}).size(), 0u);
}

TEST_F(KzmaintTest, RepairsPrintProgressAndLeaveALenientlyCleanArea) {
  // The data set is built with three named kinds of damage. The repair must print each progress
  // stage, and the last stage must reach 100%.
  kz_test::DataSet ds({}, {"bucket-garbage", "member-cycle", "dir-desc-loop"});
  Outcome r = Kzmaint(Board(ds) + "repair-area GENERAL");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* step : {"Loading Records", "Rebuilding Indexes", "Rebuilding Threads", "Scanning Messages",
                           "Checking Crosslinks", "Building Free List 100%"})
    EXPECT_NE(r.out.find(step), std::string::npos) << step << "\n" << r.out;
  EXPECT_EQ(Check(ds, "GENERAL"), "");
  r = Kzmaint(Board(ds) + "repair-dir UPLOADS");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Checking Descriptions"), std::string::npos) << r.out;
  EXPECT_EQ(Check(ds, "UPLOADS"), "");
  EXPECT_EQ(Kzmaint(Board(ds) + "repair-dir NOSUCH").status, 1);
}

// Repairs both areas in the plain and the demo variant, then runs kzcheck with default options
// over the whole set; the result must be empty.
TEST_F(KzmaintTest, ARepairedAreaOfAGeneratedBoardPassesTheStrictCheck) {
  for (const std::set<std::string>& variants : {std::set<std::string>{}, std::set<std::string>{"demo"}}) {
    SCOPED_TRACE(variants.empty() ? "plain" : "demo");
    kz_test::DataSet ds(variants);
    for (const char* area : {"GENERAL", "MAIL"}) {
      Outcome r = Kzmaint(Board(ds) + "repair-area " + area);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    std::string strict;
    for (const auto& p : kzcheck::CheckDataSet(ds.dir(), {})) strict += kzcheck::Format(p) + "\n";
    EXPECT_EQ(strict, "");
  }
}

// The peer holds a lock on GENERAL.MSG and reports "locked" first. The repair must then answer 0,
// and the snapshot must show the data set unchanged.
TEST_F(KzmaintTest, ARepairWhileANodeHoldsTheAreaIsRefused) {
  kz_test::DataSet ds;
  auto before = kz_test::TakeSnapshot(ds.dir());
  kz_test::Peer peer(ds / "MSGS/GENERAL.MSG", false);
  ASSERT_EQ(peer.Line(), "locked");
  Outcome r = Kzmaint(Board(ds) + "repair-area GENERAL");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(kz_test::TakeSnapshot(ds.dir()), before);
}

TEST_F(KzmaintTest, TheBoardComesFromKzbbsAndUsageErrorsExitWithTwo) {
  kz_test::DataSet ds;
  ::setenv("KZBBS", ds.dir().c_str(), 1);
  Outcome r = Kzmaint("repair-area GENERAL");
  EXPECT_EQ(r.status, 0) << r.out;
  ::unsetenv("KZBBS");
  // With KZBBS gone and no --board there is no board, so kzmaint exits with 2.
  EXPECT_EQ(Kzmaint("repair-area GENERAL").status, 2) << "no board";
  EXPECT_EQ(Kzmaint(Board(ds)).status, 2) << "no command";
  EXPECT_EQ(Kzmaint(Board(ds) + "frobnicate X").status, 2);
  // --files is accepted only with the delete commands, and add-area needs at least a name and a
  // data path.
  EXPECT_EQ(Kzmaint(Board(ds) + "repair-area GENERAL --files").status, 2);
  EXPECT_EQ(Kzmaint(Board(ds) + "add-area ONLYNAME").status, 2);
}
