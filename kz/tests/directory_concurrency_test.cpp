// Downloads counted at once by threads of this process, each with its own
// handle, and by a board node in another process (kznode), while a third
// process (kzpeer) takes NAME.KZ2's lock for a few milliseconds at a time:
// not one count is lost. Lock-retry pauses are scaled down by 50 so that
// retries are real but quick.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <thread>

#include "kz/directory.h"
#include "kz/io_state.h"
#include "kzcheck/kzcheck.h"
#include "support/area_fixture.h"
#include "support/peer.h"

using namespace lark::kz;
using kz_test::DataSet;
using kz_test::Peer;

namespace {

class DirectoryConcurrencyTest : public kz_test::AreaTest {};

// kznode downloads ...; answers its exit status.
int RunNode(const DataSet& ds, int n) {
  std::string exe = std::string(LARK_TEST_BIN_DIR) + "/kznode";
  std::vector<std::string> args = {exe, "downloads", ds.dir(), "UPLOADS", "ALPHA.ZIP", std::to_string(n)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(DirectoryConcurrencyTest, ThreadsAnotherProcessAndALockingPeerLoseNoDownload) {
  DataSet ds;
  Load(ds);
  SetSleeper([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms / 50 + 1)); });
  constexpr int kThreads = 8, kEach = 100, kOther = 200;
  std::vector<Handle*> handles;
  for (int i = 0; i < kThreads; ++i) {
    handles.push_back(NewHandle());
    ASSERT_TRUE(OpenDirByName(*handles.back(), "UPLOADS", false));
  }
  std::array<uint8_t, kDirRecordSize> rec;
  const int32_t record = Dsearch(*handles[0], "ALPHA.ZIP", rec);
  ASSERT_NE(record, 0);
  const int32_t before = ConstByteView(rec).I32(dirrec::kDownloads);

  Peer peer(std::vector<std::string>{"repeat", ds / "DIRS/UPLOADS.KZ2", "3", "15"});
  ASSERT_EQ(peer.Line(), "started");
  std::thread node([&] { EXPECT_EQ(RunNode(ds, kOther), 0) << "every count of the other process went in"; });
  std::vector<std::thread> threads;
  std::atomic<int> counted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::array<uint8_t, kDirRecordSize> out{};
        UpdateFileCount(*handles[static_cast<std::size_t>(t)], out, record);
        if (out[dirrec::kName] != 0) ++counted;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  node.join();
  std::string holds = peer.Release();
  EXPECT_EQ(holds.rfind("holds ", 0), 0u) << holds;
  EXPECT_GT(std::stoi(holds.substr(6)), 0) << "the peer held the lock during the run";

  EXPECT_EQ(counted.load(), kThreads * kEach);
  Dsearch(*handles[0], "ALPHA.ZIP", rec);
  EXPECT_EQ(ConstByteView(rec).I32(dirrec::kDownloads), before + kThreads * kEach + kOther);
  EXPECT_TRUE(kzcheck::CheckDataSet(ds.dir(), {}, "UPLOADS").empty());
}
