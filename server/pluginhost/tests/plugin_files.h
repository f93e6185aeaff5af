// Puts the test plug-ins into an instance folder: copies of the built
// libraries (a copy is a library of its own, so "p01".."p25" are 25
// distinct plug-ins) and a link to the program folder's hostapi.so, so the
// copy a plug-in loads by name is the one the program links.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace lark::test {

inline void InstallPlugin(const std::string& folder, const std::string& built, const std::string& as = {}) {
  std::filesystem::copy_file(std::string(TEST_PLUGIN_DIR) + "/" + built + ".so",
                             folder + "/" + (as.empty() ? built : as) + ".so",
                             std::filesystem::copy_options::overwrite_existing);
}

inline void InstallPlugins(const std::string& folder) {
  for (const char* p : {"testpage", "status", "threaded", "postecho"}) InstallPlugin(folder, p);
  std::error_code ec;
  std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/hostapi.so", folder + "/hostapi.so", ec);
  ::setenv("LARK_PROGRAM_DIR", folder.c_str(), 1);
}

}  // namespace lark::test
