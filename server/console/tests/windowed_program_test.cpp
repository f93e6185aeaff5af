// The lark program's choice between its window and the console without
// one: a display that does not answer gives a log line and the console on
// standard output; a platform that answers (offscreen here) gives the
// window, which serves and stores its placement at Exit; a second start on
// the instance of a window that serves is refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "platform/unique_fd.h"
#include "free_display.h"
#include "temp_dir.h"

namespace {

using lark::test::ReadFile;
using lark::test::WriteFile;

// Binds port 0 on loopback so the kernel picks a free port, then reads it back with getsockname;
// the socket closes on return.
int FreePort() {
  lark::platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

// Status line of a GET to the port, or "" when nothing answers.
std::string Get(int port) {
  lark::platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  // The 5-second receive timeout stops a server that accepts but never answers from hanging the
  // test.
  timeval tv{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection means nothing listens yet.
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "";
  const std::string req = "GET /index.htm HTTP/1.0\r\n\r\n";
  ::send(fd.get(), req.data(), req.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[1024];
  // Reads until the server closes the connection, or until the timeout or an error.
  for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  // Keeps the text up to the first CR; with no CR, find gives npos and the whole reply is
  // returned.
  return reply.substr(0, reply.find('\r'));
}

class WindowedProgram : public ::testing::Test {
 protected:
  // Each test gets its own free port and an HTTPSERV.INI in a temporary folder: loopback address,
  // folders inside it and no splash.
  void SetUp() override {
    port = FreePort();
    lark::test::MakeDirs(dir / "www");
    WriteFile(dir / "HTTPSERV.INI", "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(port) +
                                        "\n\n[Directories]\nHomeDir=" + dir.path() + "/www/\nTempDir=" +
                                        dir.path() + "/tmp/\nMapsDir=" + dir.path() +
                                        "/maps/\n\n[General]\nSplashScreen=0\n");
  }
  // Starts lark with `env` (NAME=value, or NAME alone to remove it), its
  // output into `out`.
  pid_t Start(const std::vector<std::string>& env, const std::string& out) {
    const pid_t child = ::fork();
    if (child == 0) {
      // The child first clears every display variable, so only those in `env` choose the platform.
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
      for (const std::string& e : env) {
        const auto eq = e.find('=');
        if (eq == std::string::npos) ::unsetenv(e.c_str());
        else ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      ::setenv("LARK_PROGRAM_DIR", dir.path().c_str(), 1);
      // Standard output goes to `out`, and dup2 sends standard error to the same file.
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::dup2(1, 2);
      const std::string lark = std::string(LARK_BIN_DIR) + "/lark";
      ::execl(lark.c_str(), "lark", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  }
  void Start(const std::vector<std::string>& env) {
    pid = Start(env, dir / "out.log");
    ASSERT_GT(pid, 0);
  }
  bool WaitForListening() {
    // Polls up to 500 times, 10 ms apart, for an answering GET.
    for (int i = 0; i < 500; ++i) {
      if (!Get(port).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Sends SIGTERM and waits; the tests expect exit status 0. Resetting pid keeps TearDown from
  // killing again.
  int Stop() {
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  // Kills a child that an assertion failure left running.
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  lark::test::TempDir dir;
  int port = 0;
  pid_t pid = -1;
};

TEST_F(WindowedProgram, ADisplayThatDoesNotAnswerGivesTheConsoleWithoutAWindow) {
  // A display name where no server answers.
  const std::string display = lark::test::UnservedDisplay();
  ASSERT_NE(display, "");
  Start({"DISPLAY=" + display});
  ASSERT_TRUE(WaitForListening());
  const int status = Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = ReadFile(dir / "out.log");
  EXPECT_NE(out.find("No display answers at " + display + ": running without a window.\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Starting Server\n"), std::string::npos) << "the log on standard output";
}

TEST_F(WindowedProgram, APlatformThatAnswersGivesTheWindow) {
  Start({"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WaitForListening());
  // rfind at position 0 checks that the status line starts with "HTTP/1.0 ".
  EXPECT_EQ(Get(port).rfind("HTTP/1.0 ", 0), 0u);
  const int status = Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string out = ReadFile(dir / "out.log");
  // In the window the log goes to the window, so standard output lacks the start line.
  EXPECT_EQ(out.find("Starting Server"), std::string::npos) << "the log is in the window: " << out;
  lark::platform::IniFile ini(dir / "HTTPSERV.INI");
  // The SIGTERM ended the program through Exit, which wrote the placement and page into
  // HTTPSERV.INI.
  EXPECT_TRUE(ini.Get("General", "WindowWidth")) << "Exit stored the placement";
  EXPECT_TRUE(ini.Get("General", "Tab"));
}

TEST_F(WindowedProgram, ASecondStartOnTheInstanceOfAWindowIsRefused) {
  Start({"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(WaitForListening());
  lark::test::TempDir other;
  // The second start uses the same program folder, since Start always sets it to `dir`, but writes
  // its output into another folder.
  const pid_t second = Start({"QT_QPA_PLATFORM=offscreen"}, other / "out.log");
  ASSERT_GT(second, 0);
  int status = -1;
  pid_t ended = 0;
  // Polls for the second process to end, up to about 5 seconds, without blocking.
  for (int i = 0; i < 500 && (ended = ::waitpid(second, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(second, SIGKILL);
    ::waitpid(second, &status, 0);
    FAIL() << "the second start runs";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string out = ReadFile(other / "out.log");
  // The refusal names the instance folder with its trailing "/" and the first process's pid.
  EXPECT_NE(out.find("lark: The instance " + dir.path() + "/ is served by process " + std::to_string(pid) +
                     ": this server does not start.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(Get(port).rfind("HTTP/1.0 ", 0), 0u) << "the window still serves";
  const int first = Stop();
  EXPECT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << first;
}

}  // namespace
