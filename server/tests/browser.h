// Runs a real-browser test script (a node script over
// testsupport/browser/harness.js) against a server on a loopback address and
// answers its exit status and what it printed. The driver comes from
// build-browser/ (scripts/browser-setup.sh), the browser is Debian's chromium
// (LARK_CHROMIUM overrides /usr/bin/chromium). A missing node, driver or
// browser is a failure naming the command that installs it, never a skip.
// Tests that use it carry the label `browser`: one Chromium at a time.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace lark::test {

struct BrowserRun {
  int status = -1;     // the script's exit status; -1 when it did not run or was killed
  std::string output;  // standard output and error together
};

namespace browser_detail {

// What is missing to run a script, with the command that installs it
// (empty: nothing); a missing node shows when it does not start.
inline std::string Missing(const std::string& modules) {
  std::string missing;
  if (!FileExists(modules + "/playwright-core/package.json"))
    missing += "the browser driver is missing: run scripts/browser-setup.sh\n";
  const char* chromium = std::getenv("LARK_CHROMIUM");
  const std::string browser = chromium && *chromium ? chromium : "/usr/bin/chromium";
  if (::access(browser.c_str(), X_OK) != 0)
    missing += browser + " is missing: apt-get install chromium (./test.sh installs it)\n";
  return missing;
}

}  // namespace browser_detail

// Runs `node SCRIPT BASE ARGS...` with NODE_PATH naming the driver and the
// harness, and waits for it (the harness ends itself within two minutes).
template <typename... Args>
BrowserRun RunBrowserScript(const std::string& script, const std::string& base, const Args&... args) {
  const std::string root = LARK_SOURCE_DIR;
  const std::string modules = root + "/build-browser/node_modules";
  BrowserRun result;
  result.output = browser_detail::Missing(modules);
  if (!result.output.empty()) return result;

  std::vector<std::string> argv{"node", script, base, std::string(args)...};
  std::vector<char*> argp;
  for (auto& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 10) != "NODE_PATH=") env.emplace_back(*e);
  env.push_back("NODE_PATH=" + modules + ":" + root + "/testsupport/browser");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  static std::atomic<int> runs{0};
  const std::string out = ProcessScratch() + "/browser-" + std::to_string(++runs) + ".txt";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "node", &fa, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    result.output = "node could not be started: apt-get install nodejs (./test.sh installs it)\n";
    return result;
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  result.output = FileExists(out) ? ReadFile(out) : "";
  return result;
}

}  // namespace lark::test
