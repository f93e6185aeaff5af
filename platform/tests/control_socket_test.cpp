// The control socket, the registry value that names it, and the message
// tool that operators use.
#include "platform/control_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "temp_dir.h"

using namespace lark::platform;

// The socket has to lie under XDG_RUNTIME_DIR, be a socket with permission bits exactly 0600, and
// have its file removed by Close.
TEST(ControlSocket, LivesInTheRuntimeFolderWithMode0600) {
  std::string err;
  ControlSocket cs = ControlSocket::Open(&err);
  ASSERT_TRUE(cs) << err;
  // rfind starting at position 0 succeeds only at 0, so this checks for a prefix.
  EXPECT_EQ(cs.path().rfind(std::string(::getenv("XDG_RUNTIME_DIR")), 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(cs.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string path = cs.path();
  cs.Close();
  EXPECT_FALSE(lark::test::FileExists(path));
}

// The raw datagrams bypass SendControlMessage. Only 2024 and 7 may arrive, each once and in the
// order they were sent.
TEST(ControlSocket, NumbersArriveOnceAndGarbageIsDropped) {
  EventLoop loop;
  ControlSocket cs = ControlSocket::Open();
  ASSERT_TRUE(cs);
  ASSERT_TRUE(cs.Attach(loop));
  std::vector<uint32_t> got;
  loop.SetMessageHandler([&](uint32_t m, uintptr_t, intptr_t) { got.push_back(m); });
  ASSERT_TRUE(SendControlMessage(cs.path(), 2024));
  // Texts that are not a number are dropped.
  for (const char* junk : {"abc", "", "-1", "20x24", "99999999999"}) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, cs.path().c_str(), sizeof addr.sun_path - 1);
    ASSERT_GE(::sendto(fd.get(), junk, std::strlen(junk), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ASSERT_TRUE(SendControlMessage(cs.path(), 7));
  // Twenty rounds of up to 10 ms give the datagrams time to be handled.
  for (int i = 0; i < 20; ++i) loop.RunOnce(10);
  EXPECT_EQ(got, (std::vector<uint32_t>{2024, 7}));
}

// A socket that a server still serves, and a plain file, are both left in place.
TEST(ControlSocket, StaleSocketIsRemovedOnlyWhenNobodyServesIt) {
  ControlSocket live = ControlSocket::Open();
  ASSERT_TRUE(live);
  EXPECT_FALSE(RemoveStaleControlSocket(live.path()));
  lark::test::TempDir d;
  lark::test::WriteFile(d / "plain", "x");
  EXPECT_FALSE(RemoveStaleControlSocket(d / "plain")) << "not a socket";
  EXPECT_TRUE(lark::test::FileExists(d / "plain"));
}

// A socket file bound and left behind, as a killed server leaves its own.
void LeaveSocket(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM, 0));
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // bind creates the socket file. The descriptor closes at return without an unlink, so the file
  // stays with nobody serving it.
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
}

// The child exits at once and is reaped, so its pid names no running process. Open removes only
// the "lark-" socket of that dead pid.
TEST(ControlSocket, OpenRemovesTheSocketsOfProcessesThatNoLongerRun) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // a pid that runs no process now
  const std::string dir = ::getenv("XDG_RUNTIME_DIR");
  const std::string dead = dir + "/lark-" + std::to_string(child) + ".sock";
  // The test's parent keeps running while the test does, so this socket belongs to a live process.
  const std::string running = dir + "/lark-" + std::to_string(::getppid()) + ".sock";
  const std::string other = dir + "/other-" + std::to_string(child) + ".sock";
  for (const std::string& p : {dead, running, other}) LeaveSocket(p);
  ControlSocket cs = ControlSocket::Open();
  ASSERT_TRUE(cs);
  EXPECT_FALSE(lark::test::FileExists(dead)) << "left by a process that is gone";
  EXPECT_TRUE(lark::test::FileExists(running)) << "its process runs";
  EXPECT_TRUE(lark::test::FileExists(other)) << "not a server's name";
  ::unlink(running.c_str());
  ::unlink(other.c_str());
}

// A value written through one key object is read back through a new one, so the value lives in the
// file under XDG_CONFIG_HOME. Delete removes it again.
TEST(Registry, MessageHandleIsAPerUserValue) {
  RegistryKey key;
  EXPECT_EQ(key.File().rfind(std::string(::getenv("XDG_CONFIG_HOME")), 0), 0u);
  EXPECT_NE(key.File().find("Tallowbrook Software/Larkspire"), std::string::npos);
  EXPECT_FALSE(key.Read(kMessageHandleValue));
  ASSERT_TRUE(key.Write(kMessageHandleValue, "/run/x.sock"));
  EXPECT_EQ(RegistryKey().Read("messagehandle"), "/run/x.sock");
  ASSERT_TRUE(key.Delete(kMessageHandleValue));
  EXPECT_FALSE(key.Read(kMessageHandleValue));
}

// A key that is absent or newly created has no subkeys. Subkeys made by Write or Create are
// listed, and "\\" separates key names.
TEST(Registry, SubkeysAreTheFoldersInsideTheKey) {
  RegistryKey realms(kRealmsKey);
  EXPECT_TRUE(realms.Subkeys().empty()) << "absent key";
  ASSERT_TRUE(realms.Create());
  EXPECT_TRUE(realms.Subkeys().empty());
  ASSERT_TRUE(RegistryKey(std::string(kRealmsKey) + "\\Staff").Write("x", "1"));
  ASSERT_TRUE(RegistryKey(std::string(kRealmsKey) + "\\admins").Create());
  // A plain file beside them is no subkey.
  lark::test::WriteFile(realms.File().substr(0, realms.File().rfind('/')) + "/note.txt", "x");
  auto names = realms.Subkeys();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Staff", "admins"}));
  EXPECT_TRUE(RegistryKey(std::string(kRealmsKey) + "\\Staff").Subkeys().empty());
}

// Runs the larkmsg tool from LARK_BIN_DIR. The tool finds the server through the registry value
// written above.
TEST(MessageTool, SendsTheNumberToTheRunningServer) {
  EventLoop loop;
  ControlSocket cs = ControlSocket::Open();
  ASSERT_TRUE(cs.Attach(loop));
  ASSERT_TRUE(RegistryKey().Write(kMessageHandleValue, cs.path()));
  std::vector<uint32_t> got;
  loop.SetMessageHandler([&](uint32_t m, uintptr_t, intptr_t) { got.push_back(m); });
  std::string cmd = std::string(LARK_BIN_DIR) + "/larkmsg 2024";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int i = 0; i < 20; ++i) loop.RunOnce(10);
  EXPECT_EQ(got, std::vector<uint32_t>{2024});
  // Without a running server the tool fails clearly.
  cs.Close();
  // Once the socket is closed, the tool has to exit with a nonzero status.
  EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
}
