// The template pass in the server's own process: a stop while a page runs
// on the engine's worker gives up waiting after its passes, the page's late
// 1028 is taken without harm, and the next start reuses the engine that
// stayed loaded.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "in_process.h"
#include "platform/library.h"
#include "platform/program_dir.h"
#include "plugin_files.h"

using namespace lark::test;

TEST(TemplateStop, ALate1028AfterTheStopIsTakenAndTheNextStartReusesTheEngine) {
  InProcessServer srv;
  InstallPlugin(srv.dir.path(), "tplpage");
  std::error_code ec;
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/weaver32.so", srv.dir / "weaver32.so", ec);
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/hostapi.so", srv.dir / "hostapi.so", ec);
  // The engine finds the libraries it needs beside itself.
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/libdbe.so", srv.dir / "libdbe.so", ec);
  std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/testlib.so", srv.dir / "testlib.so");
  ::setenv(lark::platform::kProgramDirEnv, srv.dir.path().c_str(), 1);
  MakeDirs(srv.dir / "tplpages");
  const std::string go = srv.dir / "go";
  WriteFile(srv.dir / "tplpages/wait.htm", "<$testlib.waitfile " + go + ">\n");
  WriteFile(srv.dir / "tplpages/now.htm", "now <$RESOURCE -4>\n");
  srv.Boot();
  ASSERT_TRUE(srv.Listening());

  auto c = Connect(srv.port);
  SendAll(c.get(), "GET /$TPLPAGE.wait HTTP/1.0\r\n\r\n");
  int cid = 0;
  for (int i = 0; i < 500 && cid == 0; ++i) {
    srv.Run([&] {
      for (int s = 1; s <= 16; ++s)
        if (srv.con->Engine().State(s).state == lark::server::RequestState::kWaiting) cid = s;
    });
    if (cid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(cid, 0) << "the page waits on the engine's worker";
  for (int i = 0; i < 1000 && !FileExists(go + ".waiting"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(FileExists(go + ".waiting")) << "the page has reached its library call";
  srv.Run([&] { srv.con->Stop(false); });  // its passes end with the page still running
  EXPECT_FALSE(srv.Listening());
  const std::string engine = srv.dir / "weaver32.so";
  EXPECT_EQ(lark::platform::LoadCount(engine), 1) << "a page still runs: the engine stays loaded";
  WriteFile(go, "");
  std::string answer = ReadAll(c.get());
  EXPECT_TRUE(answer.empty() || answer.find("ready") != std::string::npos) << answer;
  bool idle = false;
  for (int i = 0; i < 500 && !idle; ++i) {
    srv.Run([&] { idle = srv.con->Engine().Sockets().Slot(cid).busy.load() == 0; });
    if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(idle) << "the late 1028 gave the slot back";

  srv.Run([&] { srv.con->StartCommand(); });
  ASSERT_TRUE(srv.Listening());
  EXPECT_EQ(lark::platform::LoadCount(engine), 1) << "the same engine, not a second copy";
  EXPECT_EQ(Body(Exchange(srv.port, "GET /$TPLPAGE.now HTTP/1.0\r\n\r\n")), "now 0\n");
  ::unsetenv(lark::platform::kProgramDirEnv);
}
