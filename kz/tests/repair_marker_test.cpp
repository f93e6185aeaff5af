// The repair marker NAME.FIX and the marker primitive under it: a marker
// that cannot be taken, read or removed refuses the area with one log line
// and the process goes on (nothing repairs in a loop); a repairer held
// between its open of the marker and its lock neither repairs with no
// marker on disk nor removes a later repair's marker; a repair whose
// reads failed has not finished, and leaves its marker.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_flags.h"
#include "kz/file_backend.h"
#include "kz/io_state.h"
#include "kz/maintenance.h"
#include "kz/marker_file.h"
#include "kz/posting.h"
#include "kz/repair_marker.h"
#include "support/child_lines.h"
#include "support/fault_file.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::HeaderBytes;
using lark::test::FileFlag;

namespace {

class RepairMarkerTest : public kz_test::AreaTest {
 protected:
  // The log lines from `from` on that hold `text`.
  std::vector<std::string> LinesWith(const std::string& text, std::size_t from = 0) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < logLines_.size(); ++i)
      if (logLines_[i].find(text) != std::string::npos) out.push_back(logLines_[i]);
    return out;
  }
  static bool Post(Handle& h) {
    Buffer text({"A line."});
    HeaderBytes hb = kz_test::NewHeader("SYSOP", "ALL", "Marker");
    return MsgPost(h, text.msg, hb, 0, true, true, 0) != 0;
  }
  // kzmaint repair-area NAME on the data set, to its end: its exit status.
  static int KzmaintRepair(const DataSet& ds, const std::string& area) {
    kz_test::ChildLines child({std::string(LARK_BIN_DIR) + "/kzmaint", "--board", ds.dir(), "repair-area", area});
    while (!child.Line().empty()) {
    }
    return child.Stop(0);
  }
};

// What a case changed that must be undone before its data set goes
// (flags, modes), undone when the object goes: declare it after the data
// set.
class Undo {
 public:
  Undo() = default;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  ~Undo() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

// Sets a flag on `path`; "" or why it cannot be set here.
std::string SetFlag(const std::string& path, FileFlag::Kind kind, Undo& undo) {
  auto flag = std::make_shared<FileFlag>(path, kind);
  if (!flag->ok()) return flag->error();
  undo.Add([flag]() mutable { flag.reset(); });
  return "";
}

// Gives `path` a mode that bites only for users without root's override;
// "" or why it does not bite here.
std::string SetMode(const std::string& path, mode_t mode, mode_t restore, Undo& undo) {
  if (!lark::test::PermissionsBite()) return "permissions do not bite for root";
  if (::chmod(path.c_str(), mode) != 0) return "chmod failed";
  undo.Add([path, restore] { ::chmod(path.c_str(), restore); });
  return "";
}

struct MarkerFaultCase {
  const char* what;
  // Makes the fault in the MSGS folder of the data set: "" when made,
  // else why it cannot be made for this user (the case is skipped).
  std::function<std::string(const std::string& msgs, Undo& undo)> make;
  bool opens;  // OpenSub opens GENERAL afterwards (nothing was cut short)
  // The one log line about the marker holds this.
  const char* logged;
  // With `opens`: a post goes in (its NAME.RUN can be taken).
  bool posts = true;
  const char* runLogged = nullptr;
};

const MarkerFaultCase kMarkerFaults[] = {
    {"a folder in the marker's place",
     [](const std::string& msgs, Undo&) {
       return ::mkdir((msgs + "/GENERAL.FIX").c_str(), 0770) == 0 ? "" : "mkdir failed";
     },
     false, "GENERAL.FIX of area GENERAL exists but cannot be read (it is not a regular file)"},
    {"a symbolic link in the marker's place",
     [](const std::string& msgs, Undo&) {
       return ::symlink("GENERAL.HDR", (msgs + "/GENERAL.FIX").c_str()) == 0 ? "" : "symlink failed";
     },
     false, "GENERAL.FIX of area GENERAL exists but cannot be read"},
    {"a left-over marker that cannot be opened for writing",
     [](const std::string& msgs, Undo& undo) {
       const std::string fix = msgs + "/GENERAL.FIX";
       lark::test::WriteFile(fix, "");
       const std::string immutable = SetFlag(fix, FileFlag::kImmutable, undo);
       if (immutable.empty()) return immutable;
       const std::string readOnly = SetMode(fix, 0440, 0660, undo);
       return readOnly.empty() ? readOnly : immutable + "; " + readOnly;
     },
     false, "GENERAL.FIX cannot be taken: it cannot be opened or made"},
    {"a marker of mode 000",
     [](const std::string& msgs, Undo& undo) {
       const std::string fix = msgs + "/GENERAL.FIX";
       lark::test::WriteFile(fix, "");
       return SetMode(fix, 0, 0660, undo);
     },
     false, "GENERAL.FIX of area GENERAL exists but cannot be read (Permission denied)"},
    {"a folder where files can be made but not removed",
     [](const std::string& msgs, Undo& undo) { return SetFlag(msgs, FileFlag::kAppendOnly, undo); }, false,
     "GENERAL.FIX cannot be removed: it cannot be removed"},
    {"a folder where nothing can be made",
     [](const std::string& msgs, Undo& undo) {
       const std::string immutable = SetFlag(msgs, FileFlag::kImmutable, undo);
       if (immutable.empty()) return immutable;
       const std::string readOnly = SetMode(msgs, 0550, 0770, undo);
       return readOnly.empty() ? readOnly : immutable + "; " + readOnly;
     },
     true, "GENERAL.FIX cannot be taken: it cannot be opened or made", false,
     "GENERAL.RUN cannot be taken: it cannot be opened or made"},
};

}  // namespace

// Each case: the maintenance repair (after an open, as kzmaint runs it)
// answers false; two opens after it are refused as the board answers 503
// for (an I/O failure of the call), or, where nothing was cut short, open
// and refuse the post; one log line names the marker. On a marker fault
// nothing recurses: the test process lives to check.
TEST_F(RepairMarkerTest, AMarkerThatCannotBeTakenReadOrRemovedRefusesTheAreaOnceLogged) {
  for (const MarkerFaultCase& c : kMarkerFaults) {
    SCOPED_TRACE(c.what);
    Restart();
    {
      DataSet ds;
      Undo undo;
      Load(ds);
      const std::string skip = c.make(ds / "MSGS", undo);
      if (!skip.empty()) {
        std::printf("[ SKIPPED  ] %s: %s\n", c.what, skip.c_str());
        Restart();
        continue;
      }
      const std::size_t from = logLines_.size();
      Handle* h = NewHandle();
      OpenSub(*h, "GENERAL", true, true, true);
      EXPECT_FALSE(RepairSubboard(*h, nullptr));
      for (int round = 0; round < 2; ++round) {
        Handle* again = NewHandle();
        const int32_t errors = IoErrorCount();
        EXPECT_EQ(OpenSub(*again, "GENERAL", true, true, true), c.opens) << "round " << round;
        if (!c.opens) {
          EXPECT_GT(IoErrorCount(), errors) << "round " << round;
        } else {
          const int32_t before = IoErrorCount();
          EXPECT_EQ(Post(*again), c.posts) << "round " << round;
          if (!c.posts) {
            EXPECT_GT(IoErrorCount(), before);
          }
        }
      }
      const std::vector<std::string> fix = LinesWith("GENERAL.FIX", from);
      ASSERT_EQ(fix.size(), 1u) << ::testing::PrintToString(logLines_);
      EXPECT_NE(fix[0].find(c.logged), std::string::npos) << fix[0];
      if (c.runLogged) {
        const std::vector<std::string> run = LinesWith("GENERAL.RUN", from);
        ASSERT_EQ(run.size(), 1u) << ::testing::PrintToString(logLines_);
        EXPECT_NE(run[0].find(c.runLogged), std::string::npos) << run[0];
      }
      Restart();
    }
  }
}

// kzmaint in a folder where files can be made but not removed: the repair
// is refused (exit status 1, not a crash), and so is every open after it.
TEST_F(RepairMarkerTest, KzmaintInAFolderWhoseMarkerCannotBeRemovedIsRefusedAndLives) {
  DataSet ds;
  Undo undo;
  const std::string skip = SetFlag(ds / "MSGS", FileFlag::kAppendOnly, undo);
  if (!skip.empty()) GTEST_SKIP() << "a folder that keeps its files cannot be made here: " << skip;
  EXPECT_EQ(KzmaintRepair(ds, "GENERAL"), 1);
  EXPECT_EQ(KzmaintRepair(ds, "GENERAL"), 1) << "the marker left behind is not repaired in a loop";
  EXPECT_TRUE(lark::test::FileExists(ds / "MSGS/GENERAL.FIX"));
}

namespace {

// Repairer A of the test below: held between its open of the marker and
// its lock while repairer B (kzmaint, another process) repairs the area
// whole and removes its marker, and, with `laterRepair`, while a repair C
// takes the marker anew and keeps it.
struct HeldRepairer {
  const DataSet* ds = nullptr;
  bool laterRepair = false;
  bool done = false;
  int kzmaintStatus = -1;
  std::unique_ptr<RepairMarker> later;
};
HeldRepairer* g_held = nullptr;
// What A's progress saw of the marker while it repaired.
std::vector<RepairMark> g_seenWhileRepairing;
std::string g_bigHdr;

void WatchMarker(const char*, int32_t) { g_seenWhileRepairing.push_back(FindRepairMark(g_bigHdr)); }

}  // namespace

TEST_F(RepairMarkerTest, ARepairerHeldBeforeItsLockNeitherRepairsUnmarkedNorRemovesALaterMarker) {
  DataSet ds({}, {}, 2, 60);
  g_bigHdr = ds / "MSGS/BIG.HDR";
  const std::string fix = RepairMarkerPath(g_bigHdr);
  for (const bool laterRepair : {false, true}) {
    SCOPED_TRACE(laterRepair ? "a later repair holds the marker" : "the marker was removed");
    Load(ds);
    HeldRepairer held;
    held.ds = &ds;
    held.laterRepair = laterRepair;
    g_held = &held;
    SetMarkerOpenedHookForTests([](const std::string& path) {
      if (!g_held || g_held->done || path.find("BIG.FIX") == std::string::npos) return;
      g_held->done = true;
      g_held->kzmaintStatus = KzmaintRepair(*g_held->ds, "BIG");
      if (g_held->laterRepair) {
        g_held->later = std::make_unique<RepairMarker>();
        EXPECT_EQ(g_held->later->Take(g_bigHdr, "BIG"), MarkerTake::kTaken);
      }
    });
    g_seenWhileRepairing.clear();
    Handle* a = NewHandle();
    ASSERT_TRUE(OpenSub(*a, "BIG", true, true, true));
    const bool repaired = RepairSubboard(*a, &WatchMarker);
    SetMarkerOpenedHookForTests(nullptr);
    g_held = nullptr;
    ASSERT_TRUE(held.done);
    EXPECT_EQ(held.kzmaintStatus, 0) << "B repaired the area whole";
    if (!laterRepair) {
      // A repaired, with a marker of its own on disk all along.
      EXPECT_TRUE(repaired);
      ASSERT_FALSE(g_seenWhileRepairing.empty());
      for (RepairMark seen : g_seenWhileRepairing) EXPECT_EQ(seen, RepairMark::kRunning);
      EXPECT_EQ(FindRepairMark(g_bigHdr), RepairMark::kNone);
    } else {
      // C repairs: A does not, and C's marker stays where it is, held.
      EXPECT_FALSE(repaired);
      EXPECT_TRUE(g_seenWhileRepairing.empty());
      EXPECT_EQ(FindRepairMark(g_bigHdr), RepairMark::kRunning);
      EXPECT_TRUE(held.later->Finish());
      EXPECT_EQ(FindRepairMark(g_bigHdr), RepairMark::kNone);
    }
    EXPECT_EQ(kz_test::CheckArea(ds, "BIG"), "");
    Restart();
  }
}

namespace {

std::shared_ptr<kz_test::FaultPlan> g_readFault;
const char* g_faultStep = nullptr;

// Arms one failed read at the first report of the step named.
void FailAReadInStep(const char* text, int32_t) {
  if (g_faultStep && std::string(text) == g_faultStep) {
    g_readFault->reads = {30};
    g_faultStep = nullptr;
  }
}

}  // namespace

// A read that fails inside a step (a header while the indexes are
// rebuilt, a text record while its references are recounted) fails the
// repair: its marker stays, and the next open repairs the area whole.
TEST_F(RepairMarkerTest, ARepairWhoseReadFailedHasNotFinishedAndTheNextOpenRepairsIt) {
  struct Case {
    const char* step;
    const char* file;
  } cases[] = {{"Rebuilding Indexes", "BIG.HDR"}, {"Checking Crosslinks", "BIG.MSG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    DataSet ds({}, {}, 2, 120);
    Load(ds);
    const std::string hdr = ds / "MSGS/BIG.HDR";
    {
      g_readFault = std::make_shared<kz_test::FaultPlan>();
      g_readFault->nameSuffix = c.file;
      kz_test::FaultScope scope(g_readFault);
      g_faultStep = c.step;
      Handle* h = NewHandle();
      ASSERT_TRUE(OpenSub(*h, "BIG", true, true, true));
      EXPECT_FALSE(RepairSubboard(*h, &FailAReadInStep));
      EXPECT_EQ(g_faultStep, nullptr) << "the fault was armed";
      EXPECT_TRUE(g_readFault->reads.empty()) << "the failed read was made";
    }
    EXPECT_EQ(FindRepairMark(hdr), RepairMark::kLeftOver);
    Handle* h = NewHandle();
    ASSERT_TRUE(OpenSub(*h, "BIG", true, true, true));
    EXPECT_EQ(FindRepairMark(hdr), RepairMark::kNone);
    EXPECT_EQ(h->Subtype().I32(subtype::kCount), 120);
    CloseSub(*h);
    EXPECT_EQ(kz_test::CheckArea(ds, "BIG"), "");
    Restart();
  }
}

// The marker primitive: a marker removed between a take's open and its
// lock is opened again (the take holds the file its path names), and a
// removal leaves a marker that another holder made in its place.
TEST_F(RepairMarkerTest, TheMarkerPrimitiveHoldsOnlyTheFileItsPathNames) {
  lark::test::TempDir dir;
  const std::string path = dir / "AREA.RUN";
  static std::string s_path;
  s_path = path;
  static bool s_removed = false;
  s_removed = false;
  SetMarkerOpenedHookForTests([](const std::string&) {
    if (s_removed) return;
    s_removed = true;
    ASSERT_EQ(::unlink(s_path.c_str()), 0);
  });
  MarkerFile shared;
  // The first open made the file, which went before the lock; the second
  // open made it again.
  ASSERT_EQ(shared.Take(path, lark::platform::LockKind::Shared), MarkerTake::kTaken);
  SetMarkerOpenedHookForTests(nullptr);
  EXPECT_TRUE(s_removed);
  EXPECT_TRUE(shared.Made());
  MarkerFile exclusive;
  EXPECT_EQ(exclusive.Take(path, lark::platform::LockKind::Exclusive), MarkerTake::kRefused);
  // Replaced behind the holder's back: its removal keeps the new file.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  MarkerFile other;
  ASSERT_EQ(other.Take(path, lark::platform::LockKind::Exclusive), MarkerTake::kTaken);
  EXPECT_EQ(shared.Remove(), MarkerRemoval::kKept);
  EXPECT_EQ(LookAtMarker(path), MarkerLook::kHeld);
  EXPECT_EQ(other.Remove(), MarkerRemoval::kRemoved);
  EXPECT_EQ(LookAtMarker(path), MarkerLook::kNone);
}
