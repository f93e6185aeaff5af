// The demo site of ./run.sh in a test's instance folder: runs
// scripts/install-demo.sh on it as run.sh does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace lark::test {

// Runs the installer (or another version of it, `script`) on `folder` with
// `port`; answers its output when it fails, or an empty string. Its output
// goes to the process's scratch folder, so the instance holds only what
// the installer wrote.
inline std::string RunDemoInstaller(const std::string& folder, int port,
                                    const std::string& script = std::string(LARK_SOURCE_DIR) +
                                                                "/scripts/install-demo.sh") {
  const std::string log = ProcessScratch() + "/install.txt";
  const std::string command =
      script + " " + LARK_BIN_DIR + " " + folder + " " + std::to_string(port) + " >" + log + " 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  const std::string output = FileExists(log) ? ReadFile(log) : std::string();
  return output.empty() ? "the installer failed" : output;
}

// The demo site over a LarkProcess's folder: the installer writes its own
// HTTPSERV.INI and MIME.INI in place of the process's.
inline std::string InstallDemoSite(const std::string& folder, int port) {
  std::remove((folder + "/HTTPSERV.INI").c_str());
  std::remove((folder + "/MIME.INI").c_str());
  return RunDemoInstaller(folder, port);
}

// DEMO's password as the installer keeps it (the first line of
// Data/demo-password.txt, beside the user tables).
inline std::string DemoPassword(const std::string& folder) {
  std::string password = ReadFile(folder + "/Data/demo-password.txt");
  return password.substr(0, password.find('\n'));
}

}  // namespace lark::test
