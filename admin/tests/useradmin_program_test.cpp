// The administration programs started without a display: each says that it
// needs one and ends with status 1, whether no display is named or the one
// named does not answer (a number that nothing serves, found afresh).
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "free_display.h"
#include "platform/unique_fd.h"
#include "temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs a program of the program folder with the environment less the
// display variables, plus `extra`, its program folder a scratch one.
Outcome StartAdminProgram(const char* name, const std::vector<std::string>& extra) {
  lark::test::TempDir dir;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    bool dropped = false;
    for (std::string_view name : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LARK_PROGRAM_DIR="})
      dropped = dropped || v.substr(0, name.size()) == name;
    if (!dropped) env.emplace_back(v);
  }
  env.push_back("LARK_PROGRAM_DIR=" + dir.path());
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(LARK_BIN_DIR) + "/" + name;
  std::vector<char*> argv = {program.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  Outcome run;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  run.err = lark::test::ReadFile(dir / "err.txt");
  return run;
}

TEST(UserAdminProgram, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  const Outcome run = StartAdminProgram("useradmin", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "The User Manager needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
}

TEST(UserAdminProgram, ADisplayThatDoesNotAnswerIsNoDisplay) {
  const std::string display = lark::test::UnservedDisplay();
  ASSERT_NE(display, "");
  const Outcome run = StartAdminProgram("useradmin", {"DISPLAY=" + display});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("The User Manager needs a display: none answers at " + display + ".\n"), std::string::npos)
      << run.err;
}

// The display those tests name: a number with a socket file, a lock file,
// an abstract socket or a TCP listener is served (or about to be) and
// passed over.
TEST(UnservedDisplay, PassesOverEveryNumberSomethingServes) {
  using lark::platform::UniqueFd;
  lark::test::TempDir tmp;
  lark::test::MakeDirs(tmp / ".X11-unix");
  const std::string free = lark::test::UnservedDisplay(100, tmp.path());
  ASSERT_NE(free, "");
  const int n = std::stoi(free.substr(1));
  lark::test::WriteFile(tmp / (".X11-unix/X" + std::to_string(n)), "");
  lark::test::WriteFile(tmp / (".X" + std::to_string(n + 1) + "-lock"), "");
  UniqueFd abstract(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un name{};
  name.sun_family = AF_UNIX;
  const std::string path = tmp / (".X11-unix/X" + std::to_string(n + 2));
  ASSERT_LT(path.size() + 1, sizeof name.sun_path);
  path.copy(name.sun_path + 1, path.size());
  ASSERT_EQ(::bind(abstract.get(), reinterpret_cast<sockaddr*>(&name),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())),
            0);
  ASSERT_EQ(::listen(abstract.get(), 1), 0);
  EXPECT_EQ(lark::test::UnservedDisplay(n, tmp.path()), lark::test::UnservedDisplay(n + 3, tmp.path()))
      << "the socket file, the lock file and the abstract socket each mark a number as served";

  // A listener on 6000 + N (a client's way when the socket file fails).
  UniqueFd tcp(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof any;
  ASSERT_EQ(::bind(tcp.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(tcp.get(), 1), 0);
  ASSERT_EQ(::getsockname(tcp.get(), reinterpret_cast<sockaddr*>(&any), &length), 0);
  const int served = ntohs(any.sin_port) - 6000;
  EXPECT_NE(lark::test::UnservedDisplay(served, tmp.path()), ":" + std::to_string(served));
}

TEST(AccessAdminProgram, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  const Outcome run = StartAdminProgram("accessadmin", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "The Security Manager needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
}

}  // namespace
