// A page run in a folder of its own, which is also the current folder (as
// the program folder is the server's): template and include files written
// by the test, a scripted caller token table, a connection record, and the
// page's output read back.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "lark/serverdata.h"
#include "lark/template.h"
#include "temp_dir.h"
#include "weaver/exec.h"
#include "weaver/library_host.h"
#include "pluginlib/page_folders.h"

namespace lark::weaver::test {

// Caller tokens of the fixture (the codes its callback knows).
enum TokenCode : int32_t {
  kEcho = 1,        // the argument text
  kHello = 2,       // "Hello"
  kEmpty = 3,       // ""
  kCount = 4,       // calls so far, counting this one
  kAbortAfter = 5,  // "x"; sets Abort from the abortAfter-th call on
  kTagValue = 6,    // "<$hello>": scanned again
  kEscaped = 7,     // "&lt;$hello>"
  kTen = 8,         // "10"
  kLong = 9,        // 3000 "L"
  kBracket = 10,    // "[" + argument text + "]"
  kContext = 11,    // the run's extra value, as text
};

class PageTest : public ::testing::Test {
 protected:
  PageTest();
  ~PageTest() override;

  // Writes a file into the page folder (relative name).
  void File(const std::string& name, std::string_view text);
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Writes `text` as page.htm, runs it and answers the output.
  std::string Page(std::string_view text);
  // Runs the template at `name` (relative to the folder, or absolute).
  std::string RunFile(const std::string& name);
  std::string Output() const;

  // A page and the output it must give, with the run's result 1.
  struct PageCase {
    const char* what;
    std::string page;
    std::string out;
  };
  // Runs each case, the callback count starting at 0 for each.
  void Check(std::initializer_list<PageCase> cases);

  static int32_t Callback(SERVERDATA* sd, int32_t code, char* args, void* context, char* out);

  lark::test::TempDir dir_;
  std::string oldCwd_;
  plugin::PageFolders folders_;
  platform::RootFolders roots_{nullptr};  // as the engine opens files (roots resolved at each use)
  StaticLibraryHost libraries_;
  RunServices services_;
  SERVERDATA sd_{};
  char tempDir_[LARK_PATH_BUF] = {};
  std::vector<TokenEntry> tokens_;
  TemplateType tpl_{};
  std::string extra_ = "the extra value";
  int32_t result_ = -1;
  std::atomic<int> calls_{0};
  int abortAfter_ = 0;
  std::vector<std::string> argsSeen_;
};

}  // namespace lark::weaver::test
