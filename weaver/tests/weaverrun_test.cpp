// The weaverrun tool, run as a program in a folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;

struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs weaverrun with `args` in `folder`; with interruptAtBytes it gets a
// SIGINT once its standard output holds that many bytes.
ToolResult RunWeaver(const TempDir& folder, const std::vector<std::string>& args, long interruptAtBytes = -1) {
  std::string tool = std::string(LARK_BIN_DIR) + "/weaverrun";
  std::string outPath = folder / ".stdout", errPath = folder / ".stderr";
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::chdir(folder.path().c_str()) != 0) ::_exit(126);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ToolResult r;
  if (pid < 0) return r;
  if (interruptAtBytes >= 0) {
    struct stat st {};
    for (int i = 0; i < 2000 && (::stat(outPath.c_str(), &st) != 0 || st.st_size < interruptAtBytes); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGINT);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

TEST(Weaverrun, ExpandsLoopsSwitchesAndProcedures) {
  TempDir dir;
  WriteFile(dir / "for.htm", "<$for $i one two three>\n<$i>\n<$end>\n");
  WriteFile(dir / "switch.htm", "<$switch $V><$case 10.0>real <$case* 1*>wild<$case 11>no<$end>\n");
  WriteFile(dir / "proc.htm", "<$procedure $p>(<$p.0>|<$p.1>)<$end>\n<$p first \"second one\">\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"for.htm"}, "one\ntwo\nthree\n"},
      {{"switch.htm", "$V=10"}, "real wild\n"},
      {{"proc.htm"}, "(first|second one)\n"},
      // Tokens match in table order and without case: the empty "$v" wins.
      {{"switch.htm", "$v=", "$V=11"}, ""},
  };
  for (const Case& c : cases) {
    ToolResult r = RunWeaver(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(Weaverrun, AMissingTemplateIsAnErrorWithAMessage) {
  TempDir dir;
  ToolResult r = RunWeaver(dir, {"missing.htm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot open template missing.htm"), std::string::npos) << r.err;
  EXPECT_EQ(RunWeaver(dir, {}).status, 2);
  EXPECT_EQ(RunWeaver(dir, {"missing.htm", "novalue"}).status, 2);
  EXPECT_EQ(RunWeaver(dir, {"missing.htm", "$" + std::string(40, 'n') + "=x"}).status, 2);
}

TEST(Weaverrun, HostileTemplatesEndCleanly) {
  TempDir dir;
  WriteFile(dir / "truncated.htm", "before <$if $x><$echo <$f ");
  WriteFile(dir / "long.htm", std::string(100000, 'x') + "<$T>" + std::string(100000, '<') + "\n");
  for (int i = 1; i <= 30; ++i)
    WriteFile(dir / ("c" + std::to_string(i) + ".htm"),
              "<$f c" + std::to_string(i + 1) + ".htm>" + std::to_string(i) + "\n");
  struct Case {
    std::string file;
    std::string out;
  } cases[] = {
      {"truncated.htm", "before "},
      {"long.htm", std::string(100000, 'x') + "t" + std::string(100000, '<') + "\n"},
      // c1 is the template; c2 to c11 are the ten includes; c12 is not opened.
      {"c1.htm", "11\n10\n9\n8\n7\n6\n5\n4\n3\n2\n1\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = RunWeaver(dir, {c.file, "$T=t"});
    EXPECT_EQ(r.status, 0) << c.file << r.err;
    EXPECT_TRUE(r.out == c.out) << c.file << ": " << r.out.size() << " bytes";
  }
}

TEST(Weaverrun, CtrlCStopsAnEndlessLoopAtItsEnd) {
  TempDir dir;
  // The lines before the loop fill the 4096-byte output buffer exactly, so
  // it is written out at the loop line's first character: once the file
  // holds 4096 bytes, the run is in the loop.
  std::string head = std::string(1999, 'x') + "\n" + std::string(1999, 'y') + "\n" + std::string(95, 'z') + "\n";
  WriteFile(dir / "spin.htm", head + "a<$define $x 1><$while $x><$end>b\nnever\n");
  ToolResult r = RunWeaver(dir, {"spin.htm"}, 4096);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == head + "ab\n") << r.out.size() << " bytes";
}

}  // namespace
