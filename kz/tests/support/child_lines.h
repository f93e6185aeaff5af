// A child process of a test whose standard output is read line by line,
// and which the test may kill at any moment (by its id only).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kz_test {

class ChildLines {
 public:
  // args[0] is the program's path; the child has the test's environment.
  explicit ChildLines(std::vector<std::string> args) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    from_ = out[0];
  }
  ~ChildLines() {
    if (pid_ > 0) Stop(SIGKILL);
    if (from_ >= 0) ::close(from_);
  }
  ChildLines(const ChildLines&) = delete;
  ChildLines& operator=(const ChildLines&) = delete;

  // The next line, or "" at the end of the output.
  std::string Line() {
    for (;;) {
      const std::size_t nl = buffered_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return line;
      }
      char buf[512];
      const ssize_t got = ::read(from_, buf, sizeof buf);
      if (got <= 0) return {};
      buffered_.append(buf, static_cast<std::size_t>(got));
    }
  }
  // Sends `signal` (0: none) and waits; the exit status, -1 when killed.
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  std::string buffered_;
};

}  // namespace kz_test
