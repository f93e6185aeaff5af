// A repair killed with SIGKILL at a random point of its progress, round
// after round: kzmaint's repair (the maintenance program through kz.so)
// and a node's repair made as the engine's own check makes it (beside its
// other handles, as the server does). After each kill the next open of
// the area finds the repair cut short and repairs it first; then every
// message the area held is listed (its sequence from the first message)
// and reads back whole under its parent, and strict kzcheck holds. The
// loop is bounded in rounds and in time.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kz/maintenance.h"
#include "kz/message_text.h"
#include "kz/repair_marker.h"
#include "support/child_lines.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::HeaderBytes;

namespace {

constexpr int kRepairRounds = 6;
constexpr auto kRepairTimeBound = std::chrono::seconds(12);
constexpr int kBigMessages = 250;
constexpr const char* kBigArea = "BIG";

struct Stored {
  std::string subject;
  std::vector<std::string> lines;
  int32_t parent = 0;
  bool operator==(const Stored&) const = default;
};

class RepairCrashTest : public kz_test::AreaTest {
 protected:
  // Every message of the area by number, as it reads.
  std::map<int32_t, Stored> Messages(Handle& h) {
    std::map<int32_t, Stored> out;
    const int32_t highest = h.Subtype().I32(subtype::kHighest);
    for (int32_t number = 1; number <= highest; ++number) {
      HeaderBytes m{};
      if (FindHeader(h, m, kByNumber, number, 0) == 0) continue;
      ConstByteView v(m);
      Buffer text;
      UnpackMsg(h, v.I32(msghdr::kText), text.msg, false);
      out[number] = Stored{std::string(v.PStr(msghdr::kSubject, msghdr::kSubjectField)), text.Lines(),
                           v.I32(msghdr::kParent)};
    }
    return out;
  }
  // The numbers of the area's sequence, from its first message on.
  std::vector<int32_t> Listed(Handle& h) {
    std::vector<int32_t> out;
    std::set<int32_t> seen;
    for (int32_t n = h.Subtype().I32(subtype::kFirst); n != 0 && seen.insert(n).second;) {
      HeaderBytes m{};
      if (FindHeader(h, m, kByNumber, n, 0) == 0) break;
      out.push_back(n);
      n = ConstByteView(m).I32(msghdr::kNextNumber);
    }
    return out;
  }
};

TEST_F(RepairCrashTest, ARepairKilledAnywhereIsFinishedByTheNextOpenAndLosesNothing) {
  DataSet ds({}, {}, 2, kBigMessages);
  Load(ds);
  // The children write without syncing: a kill, not a power loss, is tried.
  ::setenv("KZ_NOSYNC", "1", 1);
  std::map<int32_t, Stored> expected;
  std::vector<int32_t> listed;
  {
    Handle* h = NewHandle();
    ASSERT_TRUE(OpenSub(*h, kBigArea, true, true, true));
    expected = Messages(*h);
    listed = Listed(*h);
    CloseSub(*h);
  }
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kBigMessages));
  ASSERT_EQ(listed.size(), expected.size());

  const unsigned seed = std::random_device{}();
  std::minstd_rand rnd(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto deadline = std::chrono::steady_clock::now() + kRepairTimeBound;
  int round = 0, cut = 0;
  for (; round < kRepairRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    const bool byKzmaint = round % 2 == 0;
    const std::string when = std::string(byKzmaint ? "kzmaint" : "node") + " round " + std::to_string(round);
    {
      std::vector<std::string> args =
          byKzmaint ? std::vector<std::string>{std::string(LARK_BIN_DIR) + "/kzmaint", "--board", ds.dir(),
                                               "repair-area", kBigArea}
                    : std::vector<std::string>{std::string(LARK_TEST_BIN_DIR) + "/kznode", "repair", ds.dir(), kBigArea};
      kz_test::ChildLines repair(std::move(args));
      // Killed once its progress passes a random point of a random step.
      const int stepWanted = static_cast<int>(rnd() % 7);
      const int percentWanted = static_cast<int>(rnd() % 100);
      int step = 0;
      std::string previous;
      for (std::string line; !(line = repair.Line()).empty();) {
        const std::size_t blank = line.rfind(' ');
        if (blank == std::string::npos || line.back() != '%') continue;
        const std::string text = line.substr(0, blank);
        if (text != previous && !previous.empty()) ++step;
        previous = text;
        if (step > stepWanted || (step == stepWanted && std::atoi(line.c_str() + blank + 1) >= percentWanted)) break;
      }
      repair.Stop(SIGKILL);
    }
    const bool leftOver = FindRepairMark(ds / "MSGS/BIG.HDR") == RepairMark::kLeftOver;
    if (leftOver) ++cut;
    // The next open repairs a repair cut short before anything reads.
    Handle* h = NewHandle();
    ASSERT_TRUE(OpenSub(*h, kBigArea, true, true, true)) << when;
    EXPECT_EQ(FindRepairMark(ds / "MSGS/BIG.HDR"), RepairMark::kNone) << when;
    EXPECT_EQ(Listed(*h), listed) << when;
    EXPECT_TRUE(Messages(*h) == expected) << when;
    CloseSub(*h);
    EXPECT_EQ(kz_test::CheckArea(ds, kBigArea), "") << when;
    if (HasFatalFailure() || HasFailure()) break;
  }
  ::unsetenv("KZ_NOSYNC");
  EXPECT_GE(round, 2) << "too few rounds within the time bound";
  EXPECT_GE(cut, 1) << "no repair was cut short";
}

}  // namespace
