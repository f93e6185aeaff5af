// kz.so at work through the platform loader: a client written in C, the
// unload that stamps the lists' .SQX files, and threads of this process
// posting and counting downloads beside a client in another process and a
// board node that keeps taking the files' locks.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "c_client.h"
#include "kzcheck/kzcheck.h"
#include "module_fixture.h"
#include "support/peer.h"

// Passed to posix_spawn, so the child inherits variables set here with setenv, such as KZDRIVES
// and KZ_NOSYNC.
extern char** environ;

using namespace kz_module_test;

namespace {

// Modification time in nanoseconds, or -1 when stat fails, so equal values mean the file was not
// restamped.
int64_t MTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Sets access and modification times to a fixed past moment, so any later restamp shows up as a
// different MTime.
void SetOldTime(const std::string& path) {
  timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A program of the build run to its end: exit status and standard output.
struct ProgramRun {
  int status = -1;
  std::string output;
};

// Runs a program, gathers its standard output and answers its exit status. The status stays -1
// when the pipe or the spawn fails or when the child does not exit normally.
ProgramRun RunProgram(std::vector<std::string> args) {
  ProgramRun r;
  int out[2];
  // O_CLOEXEC closes both ends in the child at exec; only the copy made on descriptor 1 survives.
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path.
  int rc = posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  return r;
}

// kzpeer taking the header lock of `file` for `holdMs` every `everyMs`.
kz_test::Peer RepeatingPeer(const std::string& file, int holdMs, int everyMs) {
  return kz_test::Peer({"repeat", file, std::to_string(holdMs), std::to_string(everyMs)});
}

// Adapts KzLibrary to the C client's look-up signature. Get also records a test failure for any
// missing name.
void* Lookup(void* context, const char* name) { return static_cast<KzLibrary*>(context)->Get<void*>(name); }

}  // namespace

TEST(KzModuleRuns, AClientInPlainCBindsByNameAndReadsAMessage) {
  BoardSet ds;
  KzLibrary kz;
  ASSERT_TRUE(kz);
  std::ifstream in(ds / "manifest.json");
  nlohmann::json manifest = nlohmann::json::parse(in);
  std::string expected;
  // The expected text is built in RunCClient's format: each line of message 1 followed by "\n".
  for (const auto& m : manifest["areas"]["GENERAL"]["messages"])
    if (m["number"] == 1)
      for (const auto& l : m["lines"]) expected += l.get<std::string>() + "\n";
  ASSERT_FALSE(expected.empty());

  const int32_t memory = kz.Get<KzGetMemoryFn>("GetMemory")();
  char text[4096];
  int names = 0;
  EXPECT_EQ(RunCClient(Lookup, &kz, ds.dir().c_str(), 1, text, sizeof text, &names), 0);
  // All 44 names were bound, so the client got past every step that binds by name.
  EXPECT_EQ(names, 44);
  EXPECT_EQ(std::string(text), expected);
  // The client's TallowbrookDone left no session open.
  EXPECT_EQ(kz.Get<KzGetHandleCountFn>("GetHandleCount")(), 0);
  EXPECT_EQ(kz.Get<KzGetMemoryFn>("GetMemory")(), memory + 0) << "what the client's session held is back";
}

TEST(KzModuleRuns, UnloadStampsTheSqxFilesOfUnchangedLists) {
  struct Case {
    const char* what;
    std::set<std::string> variants;
    bool openGeneral;
    bool areasStamped;
    bool addArea = false;
  };
  // Only the first case, with no change at all, expects SUBBOARD.SQX to be stamped. An open
  // GENERAL whose header differs from its list record, or an added area, must leave it at the old
  // time.
  for (const Case& c : {Case{"unchanged lists", {}, false, true},
                        Case{"GENERAL's header unlike its list record", {"general-changed"}, true, false},
                        Case{"an area added", {}, false, false, true}}) {
    BoardSet ds(c.variants);
    // Both .SQX files start from an old time, so a stamp at unload can be told apart from the
    // generator's own write.
    SetOldTime(ds / "SYS/SUBBOARD.SQX");
    SetOldTime(ds / "SYS/FILEDIR.SQX");
    const int64_t old = MTime(ds / "SYS/SUBBOARD.SQX");
    {
      KzLibrary kz;
      ASSERT_TRUE(kz);
      HandleRec* h = kz.Get<KzTallowbrookInitFn>("TallowbrookInit")(PStr(ds.dir()), PStr(), PStr(), nullptr);
      ASSERT_NE(h, nullptr) << c.what;
      if (c.openGeneral) {
        EXPECT_EQ(kz.Get<KzOpenSubFn>("OpenSub")(h, PStr("GENERAL"), 1, 1, 1), 1);
      }
      if (c.addArea) {
        uint8_t subtype[KZ_SUBTYPE_SIZE] = {};
        EXPECT_EQ(kz.Get<KzAddSubboardFn>("AddSubboard")(h, PStr("NEWAREA"), subtype, PStr("K:\\MSGS\\")), 1);
      }
      kz.Get<KzTallowbrookDoneFn>("TallowbrookDone")(h);
      // Ending the session alone stamps nothing; only the unload below may.
      EXPECT_EQ(MTime(ds / "SYS/SUBBOARD.SQX"), old) << c.what << ": nothing before the unload";
      kz.Unload();
      // The library must be gone from the process mappings after Unload.
      EXPECT_FALSE(Mapped(std::string(LARK_BIN_DIR) + "/kz.so"));
    }
    // A stamped .SQX carries exactly the modification time of its .KZ2 list.
    EXPECT_EQ(MTime(ds / "SYS/SUBBOARD.SQX"), c.areasStamped ? MTime(ds / "SYS/SUBBOARD.KZ2") : old) << c.what;
    // FILEDIR.SQX is expected to be stamped in all three cases, since none of them changes the
    // directory list.
    EXPECT_EQ(MTime(ds / "SYS/FILEDIR.SQX"), MTime(ds / "SYS/FILEDIR.KZ2")) << c.what;
  }
}

TEST(KzModuleRuns, ThreadsAnotherProcessAndALockingNodeLoseNoPostAndNoDownload) {
  BoardSet ds;
  ::setenv("KZ_NOSYNC", "1", 1);
  KzLibrary kz;
  ASSERT_TRUE(kz);
  auto init = kz.Get<KzTallowbrookInitFn>("TallowbrookInit");
  auto done = kz.Get<KzTallowbrookDoneFn>("TallowbrookDone");
  auto openSub = kz.Get<KzOpenSubFn>("OpenSub");
  auto openDir = kz.Get<KzOpenDirByNameFn>("OpenDirByName");
  auto findHeader = kz.Get<KzFindHeaderFn>("FindHeader");
  auto post = kz.Get<KzMsgPostFn>("MsgPost");
  auto dsearch = kz.Get<KzDsearchFn>("Dsearch");
  auto update = kz.Get<KzUpdateFileCountFn>("UpdateFileCount");
  auto clear = kz.Get<KzClearMsgFn>("ClearMsg");
  auto addLine = kz.Get<KzAddLineFn>("AddLine");
  auto dispose = kz.Get<KzDisposeMsgFn>("DisposeMsg");

  // The threads post 8 x 12 = 96 messages and count 96 downloads. The other process adds 12 posts
  // and 24 downloads, for 108 posts and 120 downloads in all.
  constexpr int kThreads = 8, kEach = 12, kOtherPosts = 12, kOtherDownloads = 24;
  std::vector<HandleRec*> handles;
  // Each thread gets its own handle, with both areas opened here before any thread starts.
  for (int i = 0; i < kThreads; ++i) {
    handles.push_back(init(PStr(ds.dir()), PStr(), PStr(), nullptr));
    ASSERT_NE(handles.back(), nullptr);
    ASSERT_EQ(openSub(handles.back(), PStr("GENERAL"), 1, 1, 1), 1);
    ASSERT_EQ(openDir(handles.back(), PStr("UPLOADS"), 0), 1);
  }
  uint8_t rec[KZ_DIRREC_SIZE];
  int32_t record = 0;
  // Handle 0 finds ALPHA.ZIP's record number once; every thread counts downloads by that number.
  dsearch(handles[0], PStr("ALPHA.ZIP"), rec, &record);
  ASSERT_NE(record, 0);
  const int32_t before = kz_get_i32(rec, KZ_DIRREC_DOWNLOADS);
  const int32_t countBefore = kz_get_i32(kz.Get<KzGetSubtypePtrFn>("GetSubtypePtr")(handles[0]), KZ_SUBTYPE_COUNT);

  kz_test::Peer hdrPeer = RepeatingPeer(ds / "MSGS/GENERAL.HDR", 2, 100);
  kz_test::Peer dirPeer = RepeatingPeer(ds / "DIRS/UPLOADS.KZ2", 2, 100);
  // Waiting for "started" ensures both peers are running before the threads and the other process
  // begin.
  ASSERT_EQ(hdrPeer.Line(), "started");
  ASSERT_EQ(dirPeer.Line(), "started");
  const std::string client = std::string(LARK_TEST_BIN_DIR) + "/kzclient";
  ProgramRun otherPosts, otherDownloads;
  std::thread poster([&] { otherPosts = RunProgram({client, "post", ds.dir(), "GENERAL", std::to_string(kOtherPosts)}); });
  std::thread counter([&] {
    otherDownloads = RunProgram({client, "downloads", ds.dir(), "UPLOADS", "ALPHA.ZIP", std::to_string(kOtherDownloads)});
  });

  // Each thread writes only its own vector, so no lock is needed; the download tally is shared and
  // therefore atomic.
  std::vector<std::vector<int32_t>> numbers(kThreads);
  std::atomic<int> counted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HandleRec* h = handles[static_cast<std::size_t>(t)];
      MsgBuffer msg;
      clear(&msg);
      addLine(&msg, PStr("Posted by thread " + std::to_string(t)));
      for (int i = 0; i < kEach; ++i) {
        uint8_t hdr[KZ_MSGHEADER_SIZE] = {};
        std::memcpy(hdr + KZ_MSGHDR_FROM, "\006THREAD", 7);
        std::memcpy(hdr + KZ_MSGHDR_TO, "\003ALL", 4);
        // A successful post leaves its new number in hdr, and that number is kept for the checks
        // that follow.
        if (post(h, &msg, hdr, 0, 1, 1, 0) != 0) numbers[static_cast<std::size_t>(t)].push_back(kz_get_i32(hdr, KZ_MSGHDR_NUMBER));
        uint8_t out[KZ_DIRREC_SIZE] = {};
        update(h, out, record);
        // UpdateFileCount fills `out`; a non-empty name byte counts as one download recorded.
        if (out[KZ_DIRREC_NAME] != 0) ++counted;
      }
      dispose(&msg);
    });
  }
  for (std::thread& t : threads) t.join();
  poster.join();
  counter.join();
  const std::string hdrHolds = hdrPeer.Release(), dirHolds = dirPeer.Release();
  // Each peer's report must begin with "holds ", which rfind at position 0 checks.
  EXPECT_EQ(hdrHolds.rfind("holds ", 0), 0u) << hdrHolds;
  EXPECT_EQ(dirHolds.rfind("holds ", 0), 0u) << dirHolds;

  EXPECT_EQ(otherPosts.status, 0) << otherPosts.output;
  EXPECT_EQ(otherDownloads.status, 0) << otherDownloads.output;
  std::vector<int32_t> all;
  for (const auto& v : numbers) all.insert(all.end(), v.begin(), v.end());
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach}) << "every post of the threads went in";
  std::istringstream other(otherPosts.output);
  std::string word;
  other >> word;
  EXPECT_EQ(word, "posted");
  // Reads the numbers that kzclient printed after the word "posted" and adds them to the threads'
  // numbers.
  for (int32_t n; other >> n;) all.push_back(n);
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach + kOtherPosts});
  // No two posts, whether from a thread or from the other process, received the same number.
  EXPECT_EQ(std::set<int32_t>(all.begin(), all.end()).size(), all.size()) << "numbers are unique";
  HandleRec* check = handles[0];
  ASSERT_EQ(openSub(check, PStr("GENERAL"), 1, 1, 1), 1);
  for (int32_t n : all) {
    uint8_t hdr[KZ_MSGHEADER_SIZE];
    EXPECT_NE(findHeader(check, hdr, KZ_BY_NUMBER, n, 0), 0) << n;
  }
  // The area's count rose by exactly the 108 posts.
  EXPECT_EQ(kz_get_i32(kz.Get<KzGetSubtypePtrFn>("GetSubtypePtr")(check), KZ_SUBTYPE_COUNT),
            countBefore + static_cast<int32_t>(all.size()));

  EXPECT_EQ(counted.load(), kThreads * kEach);
  EXPECT_EQ(otherDownloads.output, "counted " + std::to_string(kOtherDownloads) + "\n");
  ASSERT_EQ(openDir(check, PStr("UPLOADS"), 0), 1);
  dsearch(check, PStr("ALPHA.ZIP"), rec, &record);
  // The downloads field rose by the 96 counts of the threads plus the 24 of the other process.
  EXPECT_EQ(kz_get_i32(rec, KZ_DIRREC_DOWNLOADS), before + kThreads * kEach + kOtherDownloads);
  for (HandleRec* h : handles) done(h);
  // Runs kzcheck over the whole data set once every handle is done; any problem it reports fails
  // the test.
  for (const kzcheck::Problem& p : kzcheck::CheckDataSet(ds.dir(), {})) ADD_FAILURE() << kzcheck::Format(p);
  ::unsetenv("KZ_NOSYNC");
}
