// The log files: golden lines, the combined form, escaping, cycling.
#include "engine/com_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

using namespace lark::server;
using lark::test::FileExists;
using lark::test::ReadFile;
using lark::test::TempDir;
using lark::test::WriteFile;

namespace {

// tm_year counts from 1900 and tm_mon from zero, so At(1998, 1, 5, ...) stores 98 and 0; every
// other field stays zero.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

// Every field is filled, so each golden line below shows where each one lands.
LogEntry Entry() {
  LogEntry e;
  e.clientAddr = "10.0.0.7";
  e.userAgent = "Mozilla/2.0";
  e.referer = "http://a/b.html";
  e.fileSize = 1534;
  e.status = 200;
  e.versionText = "HTTP/1.0";
  e.urlAsRequested = "index.html";
  e.methodText = "GET";
  e.userName = "USER1";
  return e;
}

// Each line alone.
std::string AccessLine(const LogEntry& e, std::string_view stamp, bool combined) {
  // The Append functions add to a string, so starting each from an empty one isolates a single
  // line.
  std::string l;
  AppendAccessLine(l, e, stamp, combined);
  return l;
}
std::string RefererLine(const LogEntry& e, std::string_view stamp) {
  std::string l;
  AppendRefererLine(l, e, stamp);
  return l;
}
std::string BrowserLine(const LogEntry& e, std::string_view stamp) {
  std::string l;
  AppendBrowserLine(l, e, stamp);
  return l;
}

}  // namespace

// Access lines read: client, "-", user, bracketed stamp, the quoted request with a "/" put before
// the URL, status and size; the combined form appends referer and agent, and every line ends in CR
// LF.
TEST(LogLines, GoldenLines) {
  std::string stamp = LogStamp(At(1998, 1, 5, 9, 30, 5));
  EXPECT_EQ(stamp, "[05/Jan/1998:09:30:05]");
  LogEntry e = Entry();
  EXPECT_EQ(AccessLine(e, stamp, false), "10.0.0.7 - USER1 [05/Jan/1998:09:30:05] \"GET /index.html HTTP/1.0\" 200 1534\r\n");
  EXPECT_EQ(AccessLine(e, stamp, true),
            "10.0.0.7 - USER1 [05/Jan/1998:09:30:05] \"GET /index.html HTTP/1.0\" 200 1534 http://a/b.html Mozilla/2.0\r\n");
  EXPECT_EQ(RefererLine(e, stamp), "[05/Jan/1998:09:30:05] http://a/b.html -> index.html\r\n");
  EXPECT_EQ(BrowserLine(e, stamp), "[05/Jan/1998:09:30:05] Mozilla/2.0\r\n");
  // A default entry shows the fallbacks: an empty user prints "-", an empty version leaves only
  // the space before the closing quote, and the size prints 0.
  LogEntry old;
  old.clientAddr = "1.2.3.4";
  old.status = 404;
  old.urlAsRequested = "x";
  old.methodText = "GET";
  EXPECT_EQ(AccessLine(old, stamp, false), "1.2.3.4 - - [05/Jan/1998:09:30:05] \"GET /x \" 404 0\r\n")
      << "an HTTP/0.9 request logs an empty version";
  EXPECT_EQ(LogStamp(At(2024, 12, 31, 23, 59, 59)), "[31/Dec/2024:23:59:59]");
  // The cycle stamp is yymmddd-style two-digit fields, yymmdd-hhmmss: 2005-03-07 14:02:09 gives
  // "050307-140209".
  EXPECT_EQ(CycleStamp(At(2005, 3, 7, 14, 2, 9)), "050307-140209");
}

// CR and LF in the URL and agent are written as %0D and %0A, so the only newline is the terminator
// at the very end.
TEST(LogLines, RequestFieldsCannotForgeALine) {
  LogEntry e = Entry();
  e.urlAsRequested = "a\r\n10.0.0.9 - - [x] \"GET /forged HTTP/1.0\" 200 1";
  e.userAgent = "ua\rx";
  std::string line = AccessLine(e, "[s]", true);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_NE(line.find("a%0D%0A10.0.0.9"), std::string::npos);
  EXPECT_NE(line.find("ua%0Dx"), std::string::npos);
}

// The clock lambda captures now by reference, so every stamp and cycle name in this test comes
// from that one fixed time.
TEST(ComLogFiles, WritesOnlyWhatTheFlagsAskAndCyclesToDatedNames) {
  TempDir dir;
  std::string logs = dir.path() + "/";
  std::tm now = At(2005, 3, 7, 14, 2, 9);
  ComLog log([&] { return now; });
  log.Open(logs, {.access = true, .referer = true, .browser = true, .combined = false}, dir.path());
  LogEntry e = Entry();
  log.Write(1, e);
  LogEntry bare = Entry();
  bare.referer = "";
  bare.userAgent = "";
  log.Write(1, bare);
  // Write only queues lines; nothing reaches a file until Flush, Cycle or Close.
  EXPECT_EQ(ReadFile(logs + "ACCESS.LOG"), "") << "lines wait for the flush";
  log.Flush();
  // The bare entry adds access lines but no referer or browser line, so those files hold one line
  // each.
  EXPECT_EQ(ReadFile(logs + "REFERER.LOG"), "[07/Mar/2005:14:02:09] http://a/b.html -> index.html\r\n")
      << "only non-empty referers are written";
  EXPECT_EQ(ReadFile(logs + "BROWSER.LOG"), "[07/Mar/2005:14:02:09] Mozilla/2.0\r\n");

  // A cycle writes what waits before the files get their dated names.
  log.Write(1, e);
  // The queued third line is written before the rename, so the dated access file holds e, bare, e
  // in that order.
  log.Cycle();
  const std::string line = AccessLine(e, LogStamp(now), false);
  EXPECT_EQ(ReadFile(logs + "Access-050307-140209.log"), line + AccessLine(bare, LogStamp(now), false) + line);
  EXPECT_TRUE(FileExists(logs + "Referer-050307-140209.log"));
  EXPECT_TRUE(FileExists(logs + "Browser-050307-140209.log"));
  EXPECT_EQ(ReadFile(logs + "ACCESS.LOG"), "") << "new lines go to a fresh file";
  log.Write(1, e);

  // A second cycle within the same second keeps the dated file and goes on
  // with the current one.
  std::string before = ReadFile(logs + "Access-050307-140209.log");
  // The dated name for this second already exists, so this cycle leaves it and ACCESS.LOG keeps
  // the line from the write above, joined by the next one: two lines in all.
  log.Cycle();
  EXPECT_EQ(ReadFile(logs + "Access-050307-140209.log"), before);
  log.Write(1, e);
  log.Flush();
  EXPECT_EQ(ReadFile(logs + "ACCESS.LOG").size(), 2 * AccessLine(e, LogStamp(now), false).size());
  log.Close();
  // A closed log has nothing to rename, so ACCESS.LOG stays under its plain name.
  log.Cycle();  // closed logs are not cycled
  EXPECT_TRUE(FileExists(logs + "ACCESS.LOG"));
}

// An operator may send a log elsewhere by a link and narrow its
// permissions: the server writes through the link and leaves the mode.
TEST(ComLogFiles, ALogBehindALinkIsWrittenThereWithItsPermissionsKept) {
  // ACCESS.LOG is a symlink to a 0600 file that already holds "old"; the log must append through
  // the link, not replace it.
  TempDir dir;
  const std::string logs = dir.path() + "/";
  lark::test::MakeDirs(logs + "elsewhere");
  WriteFile(logs + "elsewhere/access.log", "old\r\n");
  ASSERT_EQ(::chmod((logs + "elsewhere/access.log").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((logs + "elsewhere/access.log").c_str(), (logs + "ACCESS.LOG").c_str()), 0);
  ComLog log([] { return At(2001, 2, 3, 4, 5, 6); });
  log.Open(logs, {.access = true}, dir.path());
  log.Write(1, Entry());
  log.Close();
  EXPECT_EQ(ReadFile(logs + "elsewhere/access.log"),
            "old\r\n" + AccessLine(Entry(), LogStamp(At(2001, 2, 3, 4, 5, 6)), false));
  struct stat st;
  ASSERT_EQ(::stat((logs + "elsewhere/access.log").c_str(), &st), 0);
  // The mask 07777 keeps the permission bits plus setuid, setgid and sticky, so any change to the
  // mode would show.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The combined flag suppresses the referer and browser files even when their own flags are set;
// their fields go into the access line instead.
TEST(ComLogFiles, CombinedWritesNeitherRefererNorBrowserLog) {
  TempDir dir;
  std::string logs = dir.path() + "/";
  ComLog log([] { return At(2001, 2, 3, 4, 5, 6); });
  log.Open(logs, {.access = true, .referer = true, .browser = true, .combined = true}, dir.path());
  log.Write(1, Entry());
  log.Close();
  EXPECT_FALSE(FileExists(logs + "REFERER.LOG"));
  EXPECT_FALSE(FileExists(logs + "BROWSER.LOG"));
  EXPECT_EQ(ReadFile(logs + "ACCESS.LOG"),
            "10.0.0.7 - USER1 [03/Feb/2001:04:05:06] \"GET /index.html HTTP/1.0\" 200 1534 http://a/b.html Mozilla/2.0\r\n");
}

// FakeLogCounts fills four ints: started, stopped, written and the last connection index passed to
// LogWrite.
TEST(ComLogFiles, TheOutsideLogLibraryIsStartedToldOfEachReplyAndStopped) {
  TempDir dir;
  // Open's third argument is the folder searched for the log library, here the same one the test
  // loads to read the counters.
  auto lib = lark::platform::Library::Load("LARKLOG.DLL", nullptr, FAKE_LARKLOG_DIR);
  ASSERT_TRUE(lib);
  auto counts = lib.Get<void (*)(int*)>("FakeLogCounts");
  ASSERT_TRUE(counts);
  int c[4];
  ComLog log([] { return At(2001, 2, 3, 4, 5, 6); });
  log.Open(dir.path() + "/", {.access = true}, FAKE_LARKLOG_DIR);
  log.Write(7, Entry());
  counts(c);
  EXPECT_EQ(c[0], 1) << "StartLog";
  EXPECT_EQ(c[2], 1) << "LogWrite";
  EXPECT_EQ(c[3], 7) << "with the connection index";
  log.Close();
  counts(c);
  EXPECT_EQ(c[1], 1) << "StopLog";
  ComLog without([] { return At(2001, 2, 3, 4, 5, 6); });
  // A folder with no library leaves the files working and reports nothing.
  without.Open(dir.path() + "/", {.access = true}, dir.path());  // no library there: silent
  without.Write(1, Entry());
  EXPECT_TRUE(without.IsOpen());
}
