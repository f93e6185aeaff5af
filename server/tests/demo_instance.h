// The demo site of ./run.sh in a test's instance folder: runs
// scripts/install-demo.sh on it as run.sh does, or, under CTest, copies the
// instance that the fixture test lark_demo_template installed once for the
// whole run (server/tests/demo-template.sh) and gives the copy its own
// folder and port.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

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

namespace demo_detail {

// `text` with every `from` replaced by `to`.
inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// HTTPSERV.INI's "Port=" line set to `port`.
inline std::string WithPort(std::string ini, int port) {
  const std::size_t line = ini.rfind("Port=", 0) == 0 ? 0 : ini.find("\nPort=");
  if (line == std::string::npos) return ini;
  const std::size_t value = ini.find('=', line) + 1;
  ini.replace(value, std::min(ini.find('\n', value), ini.size()) - value, std::to_string(port));
  return ini;
}

// The server's access rules name their folders by path, upper case
// (Data/tables.sqlite, table ACCESS): those under `from` move to `to`.
inline std::string MoveAccessRules(const std::string& tables, std::string from, std::string to) {
  for (std::string* s : {&from, &to})
    for (char& c : *s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(tables.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    error = "opening " + tables;
  } else {
    sqlite3_stmt* update = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE ACCESS SET RESOURCE = ?2 || substr(RESOURCE, length(?1) + 1) "
                               "WHERE substr(RESOURCE, 1, length(?1)) = ?1",
                           -1, &update, nullptr) != SQLITE_OK ||
        sqlite3_bind_text(update, 1, from.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_text(update, 2, to.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_step(update) != SQLITE_DONE)
      error = std::string("moving the access rules: ") + sqlite3_errmsg(db);
    sqlite3_finalize(update);
  }
  sqlite3_close(db);
  return error;
}

// Copies the installed `tpl` into `folder`: links stay links (to the build's
// libraries), the files and access rules that name the instance's folder
// name `folder` instead, and HTTPSERV.INI holds `port`. Answers an error or "".
inline std::string CopyDemoTemplate(const std::string& tpl, const std::string& folder, int port) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(tpl, folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                            fs::copy_options::overwrite_existing, ec);
  if (ec) return "copying the demo template " + tpl + ": " + ec.message();
  for (auto it = fs::recursive_directory_iterator(tpl, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    const std::string rel = fs::relative(it->path(), tpl).string();
    const std::string original = ReadFile(it->path().string());
    std::string text = ReplaceAll(original, tpl, folder);
    if (rel == "HTTPSERV.INI") text = WithPort(text, port);
    if (text != original) WriteFile(folder + "/" + rel, text);
  }
  if (ec) return "reading the demo template " + tpl + ": " + ec.message();
  return MoveAccessRules(folder + "/Data/tables.sqlite", tpl, folder);
}

}  // namespace demo_detail

// The demo site over a LarkProcess's folder: the installer writes its own
// HTTPSERV.INI and MIME.INI in place of the process's. Under CTest the
// instance is a copy of the run's template (LARK_DEMO_TEMPLATE, installed
// the same way into a folder holding only htdocs/).
inline std::string InstallDemoSite(const std::string& folder, int port) {
  std::remove((folder + "/HTTPSERV.INI").c_str());
  std::remove((folder + "/MIME.INI").c_str());
  const char* tpl = std::getenv("LARK_DEMO_TEMPLATE");
  if (tpl && *tpl) {
    if (!FileExists(std::string(tpl) + "/HTTPSERV.INI")) return std::string("no demo template in ") + tpl;
    return demo_detail::CopyDemoTemplate(tpl, folder, port);
  }
  return RunDemoInstaller(folder, port);
}

// DEMO's password as the installer keeps it (the first line of
// Data/demo-password.txt, beside the user tables).
inline std::string DemoPassword(const std::string& folder) {
  std::string password = ReadFile(folder + "/Data/demo-password.txt");
  return password.substr(0, password.find('\n'));
}

}  // namespace lark::test
