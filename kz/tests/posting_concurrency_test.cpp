// Posts made at once by threads of this process, each with its own handle,
// and by a board node in another process (kznode), while two more
// processes (kzpeer) take the locks of GENERAL.HDR and GENERAL.MSG for a
// few milliseconds at a time: every post goes in, once, whole and linked.
// Lock-retry pauses are scaled down by 50 so that retries are real but
// quick; the peers' holds stay well inside the scaled retry window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "kz/io_state.h"
#include "kz/members.h"
#include "kz/message_text.h"
#include "kz/posting.h"
#include "node/node_posts.h"
#include "support/area_fixture.h"
#include "support/peer.h"
#include "support/posting.h"

using namespace lark::kz;
using kz_test::Buffer;
using kz_test::CheckArea;
using kz_test::DataSet;
using kz_test::Field;
using kz_test::HeaderBytes;
using kz_test::NewHeader;
using kz_test::Peer;

namespace {

constexpr int kGeneralThreads = 6, kMailThreads = 2, kEach = 50, kNodePosts = 100;

// One successful post, as its caller saw it.
struct Posted {
  int32_t record = 0;
  HeaderBytes header{};
  std::vector<std::string> lines;
};

// The ids and numbers of this process's posts into GENERAL so far, for
// replies to a random earlier message of any thread.
class Earlier {
 public:
  void Add(int32_t id, int32_t number) {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back({id, number});
  }
  // A reference to a random earlier post (an id or minus a number), or 0.
  int32_t Pick(std::minstd_rand& rnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (posts_.empty()) return 0;
    const auto& [id, number] = posts_[rnd() % posts_.size()];
    return rnd() % 2 ? id : -number;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int32_t, int32_t>> posts_;
};

// kznode posts BOARD GENERAL N, as a child process whose output is read.
struct NodeResult {
  int status = -1;
  std::string output;
};
NodeResult RunNodePosts(const DataSet& ds, int n) {
  NodeResult result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string exe = std::string(LARK_TEST_BIN_DIR) + "/kznode";
  std::vector<std::string> args = {exe, "posts", ds.dir(), "GENERAL", std::to_string(n)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc == 0) {
    char buf[256];
    ssize_t got;
    while ((got = ::read(out[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  return result;
}

class PostingConcurrencyTest : public kz_test::AreaTest {
 protected:
  Handle* Open(const std::string& area) {
    Handle* h = NewHandle();
    EXPECT_TRUE(OpenSub(*h, area, true, true, true)) << area;
    return h;
  }
  // The numbers of an area's sequence, from the first through 202.
  static std::vector<int32_t> Sequence(Handle* h) {
    std::vector<int32_t> out;
    HeaderBytes m;
    const int32_t count = h->Subtype().I32(subtype::kCount);
    for (int32_t n = h->Subtype().I32(subtype::kFirst); n != 0 && static_cast<int32_t>(out.size()) <= count;) {
      if (FindHeader(*h, m, kByNumber, n, 0) == 0) break;
      out.push_back(n);
      n = Field(m, msghdr::kNextNumber);
    }
    return out;
  }
  static std::vector<std::string> TextOf(Handle* h, const HeaderBytes& header) {
    Buffer text;
    UnpackMsg(*h, Field(header, msghdr::kText), text.msg, false);
    return text.Lines();
  }
  static std::string Subject(const HeaderBytes& header) {
    return std::string(ConstByteView(header).PStr(msghdr::kSubject, msghdr::kSubjectField));
  }
};

}  // namespace

TEST_F(PostingConcurrencyTest, ThreadsAnotherProcessAndLockingPeersLoseNoPost) {
  DataSet ds;
  Load(ds);
  SetSleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50 + 1)); });

  // A handle opened before the run and used once, to find the other
  // process's last post afterwards.
  Handle* watcher = Open("GENERAL");
  HeaderBytes seen{};
  ASSERT_NE(FindHeader(*watcher, seen, kByNumber, 1, 0), 0);
  const int32_t generalBefore = watcher->Subtype().I32(subtype::kCount);
  Handle* mailView = Open("MAIL");
  const int32_t mailBefore = mailView->Subtype().I32(subtype::kCount);

  constexpr int kThreads = kGeneralThreads + kMailThreads;
  std::vector<Handle*> handles;
  for (int t = 0; t < kThreads; ++t) handles.push_back(Open(t < kGeneralThreads ? "GENERAL" : "MAIL"));

  Peer hdrPeer(std::vector<std::string>{"repeat", ds / "MSGS/GENERAL.HDR", "3", "10"});
  ASSERT_EQ(hdrPeer.Line(), "started");
  Peer msgPeer(std::vector<std::string>{"repeat", ds / "MSGS/GENERAL.MSG", "3", "10"});
  ASSERT_EQ(msgPeer.Line(), "started");

  NodeResult node;
  std::thread nodeThread([&] { node = RunNodePosts(ds, kNodePosts); });
  Earlier earlier;
  std::vector<std::vector<Posted>> posted(kThreads);
  std::vector<int> failed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool mail = t >= kGeneralThreads;
      std::minstd_rand rnd(static_cast<unsigned>(t + 1));
      Handle& h = *handles[static_cast<std::size_t>(t)];
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = "T" + std::to_string(t) + " post " + std::to_string(i);
        std::string to = "ALL";
        if (mail) to = t == kGeneralThreads ? "ALICE" : (i % 2 ? "BOBBY" : "BOB");
        // A date and time of its own for each post, so that ids rarely collide.
        HeaderBytes header = NewHeader("T" + std::to_string(t), to, tag, 0, static_cast<uint8_t>(10 + i / 60),
                                       static_cast<uint8_t>(i % 60));
        header[msghdr::kDate + 1] = static_cast<uint8_t>(7 + t / 4);
        header[msghdr::kDate + 2] = static_cast<uint8_t>(1 + t % 4);
        const int32_t replyRef = (!mail && i % 3 == 2) ? earlier.Pick(rnd) : 0;
        Posted p;
        p.lines = {tag + ", first line", "and a second line of " + tag};
        Buffer b(p.lines);
        p.record = MsgPost(h, b.msg, header, replyRef, true, true, 0);
        if (p.record == 0) {
          ++failed[static_cast<std::size_t>(t)];
          continue;
        }
        p.header = header;
        if (!mail) earlier.Add(Field(header, msghdr::kId), Field(header, msghdr::kNumber));
        posted[static_cast<std::size_t>(t)].push_back(std::move(p));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  nodeThread.join();
  for (Peer* peer : {&hdrPeer, &msgPeer}) {
    const std::string holds = peer->Release();
    ASSERT_EQ(holds.rfind("holds ", 0), 0u) << holds;
    EXPECT_GT(std::stoi(holds.substr(6)), 0) << "the peer held its lock during the run";
  }

  // Every post went in.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failed[static_cast<std::size_t>(t)], 0) << "thread " << t;
  ASSERT_EQ(node.status, 0) << node.output;
  int nodePosted = 0, nodeLast = 0;
  ASSERT_EQ(std::sscanf(node.output.c_str(), "posted %d last %d", &nodePosted, &nodeLast), 2) << node.output;
  EXPECT_EQ(nodePosted, kNodePosts);

  Handle* general = Open("GENERAL");
  Handle* mailArea = Open("MAIL");
  EXPECT_EQ(general->Subtype().I32(subtype::kCount), generalBefore + kGeneralThreads * kEach + kNodePosts);
  EXPECT_EQ(mailArea->Subtype().I32(subtype::kCount), mailBefore + kMailThreads * kEach);

  // Numbers are unique: the sequences ascend through every message, and no
  // two posts of this process got one number.
  for (Handle* h : {general, mailArea}) {
    const std::vector<int32_t> seq = Sequence(h);
    EXPECT_EQ(static_cast<int32_t>(seq.size()), h->Subtype().I32(subtype::kCount)) << h->AreaName();
    EXPECT_EQ(std::adjacent_find(seq.begin(), seq.end(), std::greater_equal<int32_t>()), seq.end())
        << h->AreaName() << ": numbers ascend strictly";
  }
  std::set<std::pair<bool, int32_t>> numbers;
  for (int t = 0; t < kThreads; ++t)
    for (const Posted& p : posted[static_cast<std::size_t>(t)])
      EXPECT_TRUE(numbers.insert({t >= kGeneralThreads, Field(p.header, msghdr::kNumber)}).second)
          << "thread " << t << " number " << Field(p.header, msghdr::kNumber);

  // Every successful post's record holds its message, header and text.
  for (int t = 0; t < kThreads; ++t) {
    Handle* h = t < kGeneralThreads ? general : mailArea;
    for (const Posted& p : posted[static_cast<std::size_t>(t)]) {
      HeaderBytes stored{};
      const int32_t number = Field(p.header, msghdr::kNumber);
      ASSERT_EQ(FindHeader(*h, stored, kByNumber, number, 0), p.record) << Subject(p.header);
      EXPECT_EQ(Subject(stored), Subject(p.header));
      EXPECT_EQ(Field(stored, msghdr::kId), Field(p.header, msghdr::kId)) << Subject(p.header);
      EXPECT_EQ(Field(stored, msghdr::kText), Field(p.header, msghdr::kText)) << Subject(p.header);
      EXPECT_EQ(TextOf(h, stored), p.lines) << Subject(p.header);
      if (t >= kGeneralThreads) {
        EXPECT_NE(Field(p.header, msghdr::kPrevMail), 0) << Subject(p.header) << " joined its member's mail";
      }
    }
  }
  // Each member's last mail is the last post to him.
  const struct {
    const char* member;
    int thread;
  } lastMail[] = {{"ALICE", kGeneralThreads}, {"BOB", kGeneralThreads + 1}};
  for (const auto& [member, thread] : lastMail) {
    std::array<uint8_t, kMemberRecordSize> m{};
    ASSERT_NE(MSearch(*mailArea, member, m), 0) << member;
    const auto& own = posted[static_cast<std::size_t>(thread)];
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(ConstByteView(m).I32(member::kLastMail), Field(own.back().header, msghdr::kNumber)) << member;
  }

  // The handle opened before the run finds and reads the other process's
  // last post.
  HeaderBytes last{};
  ASSERT_NE(FindHeader(*watcher, last, kByNumber, nodeLast, 0), 0);
  EXPECT_EQ(Subject(last), kz_node::NodePostSubject(kNodePosts));
  EXPECT_EQ(TextOf(watcher, last), kz_node::NodePostLines(kNodePosts));

  EXPECT_EQ(CheckArea(ds, "GENERAL"), "");
  EXPECT_EQ(CheckArea(ds, "MAIL"), "");
  for (Handle* h : handles) EXPECT_EQ(h->ErrorCount(), 0);
}
