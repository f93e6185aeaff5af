// forums.so as the server loads it: through the platform loader from a
// program folder of the test's own (the server interface library of the
// build, the stand-in message-base engine as kz.so, the stand-in
// page-script engine that counts the one-off threads' ends), with a server
// view whose posting handle is the test's event loop. Pages run on the resident workers, on
// one-off threads and on the synchronous path; after the unload no thread
// of the plug-in is left and the library is no longer mapped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fake_view.h"
#include "lark/messages.h"
#include "lark/plugin.h"
#include "platform/event_loop.h"
#include "platform/library.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using lark::test::TempDir;

const std::string kForums = std::string(LARK_BIN_DIR) + "/forums.so";

std::size_t ProcessThreads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(path) != std::string::npos) return true;
  return false;
}

template <class Pred>
bool Await(Pred done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  return done();
}

// A connection of its own: record and output path.
struct Connection {
  SERVERDATA sd{};
  char out[LARK_PATH_BUF] = {};
  Connection(int cid, const std::string& folder) {
    sd.Version = LARK_INTERFACE_VERSION;
    sd.Cid = cid;
    std::snprintf(out, sizeof out, "%s/DLL%d.HTM", folder.c_str(), cid);
  }
};

class ForumsModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder: the build's server interface library (the one
    // this test links, so the view attached here is the plug-in's) and the
    // stand-in engine with a board folder.
    std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/hostapi.so", program_ / "hostapi.so");
    std::filesystem::copy_file(FAKE_KZ, program_ / "kz.so");
    std::filesystem::copy_file(STUB_WEAVER32, program_ / "weaver32.so");
    lark::test::WriteFile(program_ / "HTTPSERV.INI", "[KZBBS]\nCONFIG.KZ2=" + board_.path() + "\n");
    ::setenv("LARK_PROGRAM_DIR", program_.path().c_str(), 1);
    view_.window = loop_.Handle();
    loop_.SetMessageHandler([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
      if (msg == WM_PAGEDONE) done_[static_cast<int>(w)] = static_cast<int32_t>(l);
    });
  }
  void TearDown() override { ::unsetenv("LARK_PROGRAM_DIR"); }

  bool AwaitDone(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (done_.size() < count && std::chrono::steady_clock::now() < until) loop_.RunOnce(20);
    return done_.size() >= count;
  }

  TempDir program_, board_, out_;
  lark::test::FakeView view_;
  lark::platform::EventLoop loop_;
  std::map<int, int32_t> done_;  // connection index -> posted result
};

TEST_F(ForumsModule, RunsPagesOnWorkersAndOneOffThreadsAndLeavesNoThreadAfterTheUnload) {
  const std::size_t before = ProcessThreads();
  {
    lark::test::Attached attached(view_);
    std::string error;
    lark::platform::Library lib = lark::platform::Library::LoadPath(kForums, &error);
    ASSERT_TRUE(lib) << error;
    auto makePage = lib.Get<MakePageFn>(LARK_EXPORT_MAKEPAGE);
    ASSERT_TRUE(makePage);
    ASSERT_TRUE(Await([&] { return ProcessThreads() == before + 8; })) << "the eight resident workers";

    // The stand-in page-script engine, held so that its count outlives the
    // plug-in's load of it.
    lark::platform::Library weaver = lark::platform::Library::LoadPath(program_ / "weaver32.so", &error);
    ASSERT_TRUE(weaver) << error;
    auto oneOffsEnded = weaver.Get<int (*)()>("StubEngineThreadDoneCount");
    ASSERT_TRUE(oneOffsEnded);

    char url[] = "$FORUMS.memory";
    const std::regex memory("^[0-9]+ / 1234$");  // 1234: the stand-in engine's figure
    auto expectPage = [&](const Connection& c) {
      EXPECT_EQ(done_[c.sd.Cid], 200) << c.sd.Cid;
      const std::string text = lark::test::ReadFile(c.out);
      EXPECT_TRUE(std::regex_match(text, memory)) << c.sd.Cid << ": " << text;
    };

    // Connections 1 to 8 have resident workers: once a worker has taken its
    // session, its connection's page runs on it and no one-off thread ends.
    const auto until = std::chrono::steady_clock::now() + 20s;
    for (int cid = 1; cid <= 8; ++cid) {
      Connection c(cid, out_.path());
      bool onWorker = false;
      while (!onWorker && std::chrono::steady_clock::now() < until) {
        const int ended = oneOffsEnded();
        done_.clear();
        ASSERT_EQ(makePage(&c.sd, url, c.out), LARK_RESULT_LATER) << cid;
        ASSERT_TRUE(AwaitDone(1)) << cid;
        expectPage(c);
        onWorker = oneOffsEnded() == ended;
      }
      EXPECT_TRUE(onWorker) << "connection " << cid << " on its worker";
    }

    // Connections 9 to 20 have none: each page runs on a one-off thread.
    done_.clear();
    const int ended = oneOffsEnded();
    std::vector<std::unique_ptr<Connection>> conns;
    for (int cid = 9; cid <= 20; ++cid) {
      conns.push_back(std::make_unique<Connection>(cid, out_.path()));
      EXPECT_EQ(makePage(&conns.back()->sd, url, conns.back()->out), LARK_RESULT_LATER) << cid;
    }
    ASSERT_TRUE(AwaitDone(conns.size()));
    for (const auto& c : conns) expectPage(*c);
    EXPECT_EQ(oneOffsEnded(), ended + 12);

    // The synchronous path answers at once and posts nothing.
    Connection sync(3, out_.path());
    sync.sd.Sync = 1;
    done_.clear();
    EXPECT_EQ(makePage(&sync.sd, url, sync.out), 200);
    EXPECT_TRUE(std::regex_match(lark::test::ReadFile(sync.out), memory));
    EXPECT_EQ(oneOffsEnded(), ended + 13) << "on a one-off thread of its own";
    loop_.RunOnce(0);
    EXPECT_TRUE(done_.empty());

    lib.Unload();
  }
  EXPECT_FALSE(Mapped(kForums)) << "the plug-in is unmapped";
  EXPECT_EQ(ProcessThreads(), before) << "no thread of the plug-in is left";
}

}  // namespace
