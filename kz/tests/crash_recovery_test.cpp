// A board node (kznode stream) posting, killing and trimming is killed with
// SIGKILL at a random moment, round after round, in an area without
// trimming (GENERAL) and in one that trims to 10 messages (LOCAL). After
// each kill, before anything repairs the area, every message whose post
// was answered (and that no answered kill or trim removed) reads back
// whole, and the damage is only of the kinds a repair reclaims: no free
// chain holding a record in use, no header naming a free or shared text
// record, no chain reaching a free header, no number or id twice. Then the
// node is started again for one post, which checks the area and repairs
// it first: kzcheck holds and every answered message is still there. The
// loop is bounded in rounds and in time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kz/message_text.h"
#include "node/node_posts.h"
#include "support/child_lines.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::DataSet;
using kz_test::HeaderBytes;

namespace {

constexpr int kRounds = 16;
constexpr auto kTimeBound = std::chrono::seconds(25);
constexpr int32_t kLocalMaximum = 10;

// kznode stream BOARD AREA FIRST COUNT, its answers read line by line.
class NodeStream : public kz_test::ChildLines {
 public:
  NodeStream(const DataSet& ds, const std::string& area, int first, int count)
      : ChildLines({std::string(LARK_TEST_BIN_DIR) + "/kznode", "stream", ds.dir(), area, std::to_string(first),
                    std::to_string(count)}) {}
};

// What the node's answers say the area holds: number -> post K, with the
// kill that had not answered when the node died.
struct Expected {
  std::map<int32_t, int> posts;
  int32_t pendingKill = 0;
  bool trims = false;

  void Take(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    int32_t number = 0;
    int k = 0;
    in >> word;
    if (word == "posted" && (in >> number >> k)) posts[number] = k;
    if (word == "kill" && (in >> number)) pendingKill = number;
    if (word == "killed" && (in >> number)) {
      posts.erase(number);
      pendingKill = 0;
    }
    if (word == "trimmed")
      while (trims && static_cast<int32_t>(posts.size()) > kLocalMaximum) posts.erase(posts.begin());
  }
  // An unanswered kill may or may not have happened.
  void ForgetPending() {
    if (pendingKill != 0) posts.erase(pendingKill);
    pendingKill = 0;
  }
  // The messages that must be present: all answered ones, except the one
  // an unanswered kill names; in a trimmed area the newest maximum - 2
  // (a post stored before its answer, and a kill that never ran, each hold
  // one more message than the answers say, which a trim then pushes out).
  std::map<int32_t, int> MustHave() const {
    std::map<int32_t, int> out = posts;
    if (pendingKill != 0) out.erase(pendingKill);
    while (trims && static_cast<int32_t>(out.size()) > kLocalMaximum - 2) out.erase(out.begin());
    return out;
  }
};

// kzcheck problems no crash may leave: those that lose or mix up messages
// rather than records a repair reclaims.
bool Forbidden(const kzcheck::Problem& p) {
  for (const char* text : {"which is in use", "runs into free record", "leaves NAME.MSG", "reaches this free record",
                           "is also held by record", "beyond the file", "loops back"})
    if (p.text.find(text) != std::string::npos) return true;
  // A text record under more chains than its count says is shared.
  const std::size_t at = p.text.find("reference count ");
  if (p.rule == kzcheck::kRuleText && at != std::string::npos) {
    int count = 0, chains = 0;
    if (std::sscanf(p.text.c_str() + at, "reference count %d, while %d", &count, &chains) == 2) return chains > count;
  }
  return false;
}

class CrashRecoveryTest : public kz_test::AreaTest {
 protected:
  // Every message of `expected` reads back with its subject and lines.
  void ExpectReadable(const std::string& area, const std::map<int32_t, int>& expected, const std::string& when) {
    Handle* h = NewHandle();
    ASSERT_TRUE(OpenSub(*h, area, true, true, true)) << when;
    for (const auto& [number, k] : expected) {
      HeaderBytes m{};
      ASSERT_NE(FindHeader(*h, m, kByNumber, number, 0), 0) << when << ": message " << number << " is gone";
      EXPECT_EQ(ConstByteView(m).PStr(msghdr::kSubject, msghdr::kSubjectField), kz_node::NodePostSubject(k))
          << when << ": message " << number;
      Buffer text;
      UnpackMsg(*h, kz_test::Field(m, msghdr::kText), text.msg, false);
      EXPECT_EQ(text.Lines(), kz_node::NodePostLines(k)) << when << ": message " << number;
    }
    // Closed again: the node's check must see no other holder.
    CloseSub(*h);
  }
  // The node's posts the area holds, by number up to `highest`: after a
  // clean run they replace what the answers said, so that what a crash left
  // beyond them (a post stored before its answer, a kill that never ran)
  // counts in the trims of the rounds that follow.
  std::map<int32_t, int> NodePostsIn(const std::string& area, int32_t highest) {
    std::map<int32_t, int> out;
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, area, true, true, true)) << area;
    const std::string prefix = kz_node::NodePostSubject(0).substr(0, kz_node::NodePostSubject(0).size() - 1);
    for (int32_t number = 1; number <= highest; ++number) {
      HeaderBytes m{};
      if (FindHeader(*h, m, kByNumber, number, 0) == 0) continue;
      const std::string subject = std::string(ConstByteView(m).PStr(msghdr::kSubject, msghdr::kSubjectField));
      if (subject.rfind(prefix, 0) == 0) out[number] = std::stoi(subject.substr(prefix.size()));
    }
    CloseSub(*h);
    return out;
  }
};

TEST_F(CrashRecoveryTest, KilledWhilePostingKillingOrTrimmingLosesNothingAndIsRepairedBeforeTheNextPost) {
  DataSet ds;
  // LOCAL trims to its maximum of 10.
  kz_test::PatchBytes(ds / "MSGS/LOCAL.HDR", kz_test::SubtypeOffset(subtype::kAutoTrim), {1});
  Load(ds);
  std::map<std::string, Expected> areas;
  areas["LOCAL"].trims = true;
  const unsigned seed = std::random_device{}();
  std::minstd_rand rnd(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
  int k = 1;
  int round = 0;
  for (; round < kRounds && std::chrono::steady_clock::now() < deadline; ++round) {
    const std::string area = round % 2 == 0 ? "GENERAL" : "LOCAL";
    Expected& expected = areas[area];
    const std::string when = area + " round " + std::to_string(round);
    {
      // Killed after a random number of answered posts, at whatever point
      // of its next calls it has reached.
      NodeStream node(ds, area, k, 100000);
      const int wanted = 1 + static_cast<int>(rnd() % 6);
      int answered = 0;
      for (std::string line; answered < wanted && !(line = node.Line()).empty();) {
        expected.Take(line);
        if (line.rfind("posted ", 0) == 0) ++answered;
      }
      ASSERT_EQ(answered, wanted) << when << ": the node stopped early";
      node.Stop(SIGKILL);
      // Lines written before the kill are answers too.
      for (std::string line; !(line = node.Line()).empty();) expected.Take(line);
    }
    k += 1000;
    for (const kzcheck::Problem& p : kzcheck::CheckDataSet(ds.dir(), {}, area))
      EXPECT_FALSE(Forbidden(p)) << when << ", after the kill: " << kzcheck::Format(p);
    ExpectReadable(area, expected.MustHave(), when + ", after the kill");
    expected.ForgetPending();

    // Started again: its first post checks the area and repairs it.
    {
      NodeStream node(ds, area, k, 1);
      for (std::string line; !(line = node.Line()).empty();) expected.Take(line);
      ASSERT_EQ(node.Stop(0), 0) << when << ": the post after the restart was refused";
    }
    k += 1000;
    EXPECT_EQ(kz_test::CheckArea(ds, area, true), "") << when << ", after the restart";
    ExpectReadable(area, expected.MustHave(), when + ", after the restart");
    if (HasFatalFailure()) break;
    const int32_t highest = expected.posts.empty() ? 0 : expected.posts.rbegin()->first;
    expected.posts = NodePostsIn(area, highest + 16);
  }
  EXPECT_GE(round, 4) << "too few rounds within the time bound";
}

// A node that dies in the middle of a post while another process keeps
// writing the area (here this test, which posted there first and so keeps
// the area's marker) leaves its header in index 0 only, where the next
// posts could take its id (and number) a second time. The next write of
// the live process notices the dead writer, checks the area and repairs it
// first; a later death is noticed as well.
TEST_F(CrashRecoveryTest, AWriterThatDiesBesideALiveOneIsNoticedBeforeTheNextWrite) {
  DataSet ds;
  Load(ds);
  Handle* h = NewHandle();
  ASSERT_TRUE(OpenSub(*h, "GENERAL", true, true, true));
  auto post = [&](const std::string& subject) {
    HeaderBytes hdr = kz_test::NewHeader("SYSOP", "ALL", subject);
    Buffer text({subject});
    return MsgPost(*h, text.msg, hdr, 0, true, true, 0);
  };
  ASSERT_NE(post("before"), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      // Just before the write that links its header into index 1.
      kz_test::ChildLines node({std::string(LARK_TEST_BIN_DIR) + "/kznode", "halfpost", ds.dir(), "GENERAL", "5"});
      ASSERT_EQ(node.Stop(0), 137) << node.Line();
    }
    ASSERT_NE(kz_test::CheckArea(ds, "GENERAL"), "") << "the node died inside its post";
    logLines_.clear();
    ASSERT_NE(post("after " + std::to_string(round)), 0);
    EXPECT_EQ(kz_test::CheckArea(ds, "GENERAL"), "");
    std::string log;
    for (const std::string& line : logLines_) log += line + "\n";
    EXPECT_NE(log.find("Area GENERAL was left by a process that did not stop cleanly"), std::string::npos) << log;
    EXPECT_NE(log.find("it was repaired"), std::string::npos) << log;
  }
}

}  // namespace
