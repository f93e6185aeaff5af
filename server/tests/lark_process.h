// Runs the real `lark` program from a temporary instance folder
// (LARK_PROGRAM_DIR) with its own HTTPSERV.INI, MIME.INI and document root,
// and captures what it writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "temp_dir.h"

extern char** environ;

namespace lark::test {

class LarkProcess {
 public:
  // An instance with Address 127.0.0.1, a free port and the four folders.
  explicit LarkProcess(std::string extraIni = {}) {
    port = FreePort();
    MakeDirs(dir / "htdocs");
    ini = "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n";
    ini += "[Directories]\nHomeDir=" + (dir / "htdocs") + "\nTempDir=" + (dir / "temp") +
           "\nMapsDir=" + (dir / "maps") + "\nLogsDir=" + (dir / "logs") + "\n";
    ini += extraIni;
    WriteFile(dir / "HTTPSERV.INI", ini);
    WriteFile(dir / "MIME.INI", "[MimeTypes]\ntxt=text/plain\nbin=application/octet-stream\n");
  }
  ~LarkProcess() { Kill(); }

  // Starts lark with `args`; waits until it listens (or ends).
  bool Start(std::vector<std::string> args = {}, bool waitListening = true) {
    std::string lark = std::string(LARK_BIN_DIR) + "/lark";
    std::vector<char*> argv{lark.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // These tests read the console without a window: no display for it.
    auto dropped = [this](std::string_view e) {
      for (std::string_view name : {"LARK_PROGRAM_DIR=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="})
        if (e.substr(0, name.size()) == name) return true;
      for (const std::string& more : moreEnv)
        if (e.substr(0, e.find('=') + 1) == more.substr(0, more.find('=') + 1)) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!dropped(*e)) env.emplace_back(*e);
    env.push_back("LARK_PROGRAM_DIR=" + (programDirSetting.empty() ? dir.path() : programDirSetting));
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, (dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, (dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid, lark.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    if (!waitListening) return true;
    return WaitFor("Listening...");
  }

  // Waits until standard output holds `text` (false when lark ended first
  // or 10 s passed).
  bool WaitFor(std::string_view text) {
    for (int i = 0; i < 1000; ++i) {
      if (Out().find(text) != std::string::npos) return true;
      if (Exited()) return Out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string Out() const { return FileExists(dir / "stdout.txt") ? ReadFile(dir / "stdout.txt") : ""; }
  std::string Err() const { return FileExists(dir / "stderr.txt") ? ReadFile(dir / "stderr.txt") : ""; }

  bool Exited() {
    if (pid <= 0) return true;
    int st = 0;
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      status = st;
      pid = -1;
      return true;
    }
    return false;
  }

  // Sends `sig` and waits for the end. Answers the exit status (-1: killed
  // by a signal or still running after 10 s).
  int Stop(int sig = SIGTERM) {
    if (pid > 0) ::kill(pid, sig);
    return Wait();
  }

  int Wait(int ms = 10000) {
    for (int i = 0; i < ms / 10 && !Exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Exited()) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void Kill() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
  }

  TempDir dir;
  // LARK_PROGRAM_DIR as lark gets it (empty: dir's absolute path), and the
  // folder it starts in (empty: the test's own).
  std::string programDirSetting;
  std::string workDir;
  // NAME=value entries the server's environment takes in place of the
  // test's own.
  std::vector<std::string> moreEnv;
  int port = 0;
  std::string ini;
  pid_t pid = -1;
  int status = 0;
};

}  // namespace lark::test
