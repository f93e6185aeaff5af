// The administration programs started without a display: each says that it
// needs one and ends with status 1, whether no display is named or the one
// named does not answer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const Outcome run = StartAdminProgram("useradmin", {"DISPLAY=:93"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("The User Manager needs a display: none answers at :93.\n"), std::string::npos)
      << run.err;
}

TEST(AccessAdminProgram, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  const Outcome run = StartAdminProgram("accessadmin", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "The Security Manager needs a display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
}

}  // namespace
