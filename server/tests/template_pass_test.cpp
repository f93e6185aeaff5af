// The server's template pass through the real program, the page-script
// engine and the test plug-ins: expanded plug-in pages with libraries,
// variables and $RUN, the "<$" escape of request headers, final pages,
// $RESOURCE, the RUN files, the slot's output file changed between pages,
// 64 pages at once, a stop while pages run, and
// clients that end their input after the request or reset while their page
// runs.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_size_limit.h"
#include "http_client.h"
#include "lark_process.h"
#include "plugin_files.h"

using namespace lark::test;

namespace {

// An instance with the engine, its test library, hostapi and the test
// plug-ins; pages of $TPLPAGE live in tplpages/.
class TemplateInstance {
 public:
  // network: lines for [Network].
  explicit TemplateInstance(const std::string& network = {}) {
    std::string ini = lark.ini;
    ini.replace(ini.find("[Network]\n"), 10, "[Network]\n" + network);
    WriteFile(lark.dir / "HTTPSERV.INI", ini);
    InstallPlugins(lark.dir.path());
    InstallPlugin(lark.dir.path(), "tplpage");
    std::error_code ec;
    std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/weaver32.so", lark.dir / "weaver32.so", ec);
    // The engine finds the libraries it needs beside itself.
    std::filesystem::create_symlink(std::string(LARK_BIN_DIR) + "/libdbe.so", lark.dir / "libdbe.so", ec);
    std::filesystem::copy_file(std::string(WEAVER_TEST_LIBS) + "/testlib.so", lark.dir / "testlib.so");
    MakeDirs(lark.dir / "tplpages");
  }
  void Page(const std::string& name, const std::string& text) { WriteFile(lark.dir / ("tplpages/" + name + ".htm"), text); }
  std::string Get(const std::string& path, const std::string& headers = {}, const std::string& source = "127.0.0.1") {
    return ExchangeFrom(source, lark.port, "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n");
  }
  // The same request from a client that shuts down its sending side at once.
  std::string GetHalfClosed(const std::string& path) {
    auto c = Connect(lark.port);
    if (!c) return "<no connection>";
    SendAll(c.get(), "GET " + path + " HTTP/1.0\r\n\r\n");
    ::shutdown(c.get(), SHUT_WR);
    return ReadAll(c.get());
  }
  // RUN and TEMP files left in the temp folder.
  std::vector<std::string> TempFiles(const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir((lark.dir / "temp").c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0) names.emplace_back(e->d_name);
      ::closedir(d);
    }
    return names;
  }

  LarkProcess lark;
};

const char kTags[] =
    "<$define $v world><$if $v>hello <$v><$end>|<$HOSTAPI.GETHEADER User-Agent>|<$RUN $TESTPAGE.x>|"
    "<$testlib.echo lib>\n";

}  // namespace

TEST(TemplatePass, APluginPageIsExpandedWithVariablesLibrariesAndRun) {
  TemplateInstance t;
  t.Page("tags", kTags);
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  std::string answer = t.Get("/$TPLPAGE.tags", "User-Agent: plain-agent/1.0\r\n");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(answer),
            "hello world|plain-agent/1.0|<p>TESTPAGE url=$TESTPAGE.x request=$TPLPAGE.tags sync=1</p>|lib\n");

  answer = t.Get("/$TPLPAGE.tags", "User-Agent: <$f /etc/passwd>\r\n");
  EXPECT_EQ(Body(answer).substr(0, 33), "hello world|&lt;$f /etc/passwd>|<") << answer;
  EXPECT_EQ(answer.find("root:"), std::string::npos) << "nothing is included";

  answer = t.Get("/$TESTPAGE.%3C$define%20$v%20ran%3E<$v>");
  EXPECT_NE(Body(answer).find("url=$TESTPAGE.&lt;$define $v ran>&lt;$v>"), std::string::npos)
      << "a test plug-in escapes the URL it writes: no page script runs from a request\n" << answer;

  answer = t.Get("/$TPLPAGE.tags.final", "User-Agent: x\r\n");
  EXPECT_EQ(Body(answer), kTags) << "a page marked final goes out unchanged";
  EXPECT_EQ(t.lark.Stop(), 0);
}

// A page whose file cannot be written whole (a full disk; here the
// server runs under a file-size limit) answers 500, not a cut page, and
// the server says which file and why in one line; a page that fits is
// served as before.
TEST(TemplatePass, APageNotWrittenWholeAnswersAnErrorAndIsLogged) {
  TemplateInstance t;
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += " " + std::to_string(i);
  // 8000 lines of 100 bytes from a template of a few hundred.
  t.Page("big", "<$for $a" + twenty + "><$for $b" + twenty + "><$for $c" + twenty + ">" + std::string(99, 'x') +
                    "\n<$end><$end><$end>");
  t.Page("small", "small page\n");
  {
    // The server inherits the limit.
    FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  }
  std::string answer = t.Get("/$TPLPAGE.big");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.0 500 Internal Error") << answer.substr(0, 200);
  answer = t.Get("/$TPLPAGE.small");
  EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK");
  EXPECT_EQ(Body(answer), "small page\n");
  EXPECT_EQ(t.lark.Stop(), 0);
  const std::string err = t.lark.Err();
  const std::size_t at = err.find("could not be written whole: File too large");
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_NE(err.rfind("The page file " + (t.lark.dir / "temp/"), at), std::string::npos) << err;
  EXPECT_EQ(err.find("could not be written whole", at + 1), std::string::npos) << "one line: " << err;
}

TEST(TemplatePass, ResourceCountersAndRunFiles) {
  TemplateInstance t("MaxSockets=1\n");
  t.Page("res", "<$RESOURCE -4>|<$RESOURCE abc>|<$RESOURCE 0>|<$RESOURCE 12>|<$RESOURCE -3>|<$RESOURCE -5>\n");
  t.Page("runs", "<$RUN $TESTPAGE.a>\n<$RUN $TESTPAGE.b>\n<$RUN $TESTPAGE.c>\n<$RUN $NOSUCH.x>\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  {
    auto holder = Connect(t.lark.port);  // takes the only slot
    ASSERT_TRUE(t.lark.WaitFor("[1,127.0.0.1,"));
    EXPECT_EQ(StatusLine(t.Get("/x.htm")), "HTTP/1.0 502 Overloaded");
  }
  std::string body;
  int refused = 1;
  for (int i = 0; i < 100; ++i) {
    std::string answer = t.Get("/$TPLPAGE.res");
    if (StatusLine(answer) == "HTTP/1.0 200 OK") {
      body = Body(answer);
      break;
    }
    ++refused;  // the holder's slot is not free yet
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    std::size_t bar = body.find_first_of("|\n", at);
    if (bar == std::string::npos) break;
    parts.push_back(body.substr(at, bar - at));
    at = bar + 1;
  }
  ASSERT_EQ(parts.size(), 6u) << body;
  EXPECT_EQ(parts[0], std::to_string(refused)) << "the connections refused with 502";
  EXPECT_EQ(parts[1], parts[2]) << "\"abc\" reads as counter 0";
  EXPECT_EQ(parts[3], "") << "no counter 12";
  EXPECT_GT(std::stol(parts[4]), 0) << "the engine's heap";
  EXPECT_EQ(parts[5], "0");

  std::string answer = t.Get("/$TPLPAGE.runs");
  EXPECT_EQ(Body(answer),
            "<p>TESTPAGE url=$TESTPAGE.a request=$TPLPAGE.runs sync=1</p>\n"
            "<p>TESTPAGE url=$TESTPAGE.b request=$TPLPAGE.runs sync=1</p>\n"
            "<p>TESTPAGE url=$TESTPAGE.c request=$TPLPAGE.runs sync=1</p>\n"
            "$RUN Failed (404)\n");
  EXPECT_TRUE(t.TempFiles("RUN").empty()) << "RUN files are deleted after the pass";

  // A plug-in that answers 2 under Sync fails its $RUN; the file it writes
  // later is deleted after the slot's next pass.
  t.Page("broken", "<$RUN $TPLPAGE.late>\n");
  EXPECT_EQ(Body(t.Get("/$TPLPAGE.broken")), "$RUN Failed (500)\n");
  for (int i = 0; i < 200 && t.TempFiles("RUN").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(t.TempFiles("RUN").size(), 1u) << "written late";
  EXPECT_EQ(StatusLine(t.Get("/$TPLPAGE.res")), "HTTP/1.0 200 OK");
  EXPECT_TRUE(t.TempFiles("RUN").empty()) << "the late RUN file is gone";
  EXPECT_EQ(t.lark.Stop(), 0);
}

// Every page of a slot is written over the same output file, which the
// slot keeps open between its pages: a page shorter than the last, an
// output removed, renamed away or replaced between two pages, each still
// goes out as exactly what the pass made.
TEST(TemplatePass, TheSlotsOutputFileChangedBetweenPagesGivesTheNewPage) {
  TemplateInstance t("MaxSockets=1\n");
  const std::string longPage(300, 'L'), out = t.lark.dir / "temp/TEMP1.HTM";
  t.Page("long", longPage + "\n");
  t.Page("short", "<$define $s short>[<$s>]\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  auto page = [&t](const std::string& name) {
    for (int i = 0; i < 200; ++i) {
      std::string answer = t.Get("/$TPLPAGE." + name);
      if (StatusLine(answer) != "HTTP/1.0 502 Overloaded") return Body(answer);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the one slot is not free yet
    }
    return std::string("<refused>");
  };
  EXPECT_EQ(page("long"), longPage + "\n");
  EXPECT_EQ(page("short"), "[short]\n") << "the file is cut to the shorter page";
  EXPECT_EQ(ReadFile(out), "[short]\n");

  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"removed", [&] { std::filesystem::remove(out); }},
      {"renamed away", [&] { std::filesystem::rename(out, t.lark.dir / "temp/old.htm"); }},
      {"replaced", [&] {
         WriteFile(t.lark.dir / "temp/other.htm", std::string(5000, 'x'));
         std::filesystem::rename(t.lark.dir / "temp/other.htm", out);
       }},
  };
  for (const auto& [what, change] : changes) {
    EXPECT_EQ(page("long"), longPage + "\n") << what;
    change();
    EXPECT_EQ(page("short"), "[short]\n") << "output " << what;
    EXPECT_EQ(page("long"), longPage + "\n") << "output " << what;
  }
  EXPECT_EQ(ReadFile(t.lark.dir / "temp/old.htm"), longPage + "\n") << "a file renamed away is not written";
  EXPECT_EQ(t.lark.Stop(), 0);
}

TEST(TemplatePass, SixtyFourPagesAtOnceCompleteOnWorkersAndOneOffThreads) {
  // The listen queue holds the burst of 64 connects (see DemoDatabase's test).
  TemplateInstance t("MaxSockets=64\nBacklog=64\n");
  const std::string go = t.lark.dir / "go";
  t.Page("wait", "<$testlib.waitfile " + go + ">|<$HOSTAPI.GETHEADER X-N>\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  constexpr int kPages = 64;
  std::vector<std::string> answers(kPages);
  std::vector<std::thread> clients;
  // One address holds at most max(8, MaxSockets div 8) slots: eight addresses.
  for (int i = 0; i < kPages; ++i)
    clients.emplace_back([&, i] {
      answers[static_cast<std::size_t>(i)] =
          t.Get("/$TPLPAGE.wait", "X-N: " + std::to_string(i) + "\r\n", "127.0.0." + std::to_string(10 + i % 8));
    });
  // Every slot holds a page waiting in the engine before any may finish.
  for (int i = 0; i < 1000 && t.TempFiles("DLL").size() < kPages; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(t.TempFiles("DLL").size(), static_cast<std::size_t>(kPages));
  WriteFile(go, "");
  for (auto& c : clients) c.join();
  for (int i = 0; i < kPages; ++i) {
    const std::string& a = answers[static_cast<std::size_t>(i)];
    EXPECT_EQ(StatusLine(a), "HTTP/1.0 200 OK") << i;
    EXPECT_EQ(Body(a), "ready|" + std::to_string(i) + "\n") << i;
  }
  EXPECT_EQ(t.lark.Stop(), 0);
}

TEST(TemplatePass, StopWaitsForPagesOnTheWorkers) {
  TemplateInstance t;
  const std::string go = t.lark.dir / "go";
  t.Page("wait", "<$testlib.waitfile " + go + ">\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  std::string answer;
  std::thread client([&] { answer = t.Get("/$TPLPAGE.wait"); });
  for (int i = 0; i < 1000 && !FileExists(go + ".waiting"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(FileExists(go + ".waiting")) << "the page runs on the engine's worker";
  ::kill(t.lark.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  WriteFile(go, "");
  client.join();
  EXPECT_EQ(Body(answer), "ready\n") << "the page finished during the stop and went out";
  EXPECT_EQ(t.lark.Wait(), 0);
}

TEST(TemplatePass, AClientThatEndsItsInputAfterTheRequestGetsTheWholePage) {
  TemplateInstance t;
  t.Page("tags", "<$define $v world><$if $v>hello <$v><$end>|<$testlib.echo lib>\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  for (const char* path : {"/$TPLPAGE.tags", "/$THREADED.x", "/$TESTPAGE.x"}) {
    const std::string whole = t.Get(path);
    EXPECT_EQ(StatusLine(whole), "HTTP/1.0 200 OK") << path;
    EXPECT_NE(whole.find("Content-length: " + std::to_string(Body(whole).size())), std::string::npos) << whole;
    EXPECT_GT(Body(whole).size(), 10u) << path;
    EXPECT_EQ(t.GetHalfClosed(path), whole) << path << " (synchronous, through 1027, and after a $RUN)";
  }
  EXPECT_EQ(t.lark.Stop(), 0);
}

// A client that closes its connection normally (no reset) while its page
// runs has gone too: the run sees Abort within seconds, a runaway one as
// well, and nothing is sent. One that only ended its sending side still
// reads: its page runs on and arrives whole.
TEST(TemplatePass, AClientThatClosesWhileItsPageRunsEndsTheRunOneThatHalfClosedDoesNot) {
  TemplateInstance t;
  const std::string go = t.lark.dir / "go";
  t.Page("hold", "<$testlib.holdfile " + go + ">\nafter\n");
  t.Page("runaway", "<$procedure $r><$r x><$r y><$r z><$end>\n<$r a>\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  auto waitFor = [](const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms / 10 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  auto count = [&](std::string_view text) {
    const std::string out = t.lark.Out();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };

  auto c = Connect(t.lark.port);
  ASSERT_TRUE(c);
  SendAll(c.get(), "GET /$TPLPAGE.hold HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(waitFor([&] { return FileExists(go + ".waiting"); }, 10000)) << "the page runs";
  c.reset();
  EXPECT_TRUE(waitFor([&] { return FileExists(go + ".aborted"); }, 10000)) << "the run sees Abort\n" << t.lark.Out();

  const std::size_t done = count("Done");
  auto r = Connect(t.lark.port);
  ASSERT_TRUE(r);
  SendAll(r.get(), "GET /$TPLPAGE.runaway HTTP/1.0\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r.reset();
  EXPECT_TRUE(waitFor([&] { return count("The client is gone") == 2 && count("Done") > done; }, 15000))
      << "the runaway run ended and gave its slot back\n" << t.lark.Out();

  ::unlink((go + ".waiting").c_str());
  ::unlink((go + ".aborted").c_str());
  auto h = Connect(t.lark.port);
  ASSERT_TRUE(h);
  SendAll(h.get(), "GET /$TPLPAGE.hold HTTP/1.0\r\n\r\n");
  ::shutdown(h.get(), SHUT_WR);
  ASSERT_TRUE(waitFor([&] { return FileExists(go + ".waiting"); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the probes go out meanwhile
  WriteFile(go, "");
  const std::string half = ReadAll(h.get());
  EXPECT_FALSE(FileExists(go + ".aborted"));
  EXPECT_EQ(half, t.Get("/$TPLPAGE.hold")) << "the whole page, as a client that waited gets it";
  EXPECT_EQ(Body(half), "ready\nafter\n");
  EXPECT_EQ(count("The client is gone"), 2u);
  EXPECT_EQ(t.lark.Stop(), 0);
}

TEST(TemplatePass, AClientThatResetsWhileItsPageRunsGetsNothingAndTheRunSeesAbort) {
  TemplateInstance t;
  const std::string go = t.lark.dir / "go";
  t.Page("hold", "<$testlib.holdfile " + go + ">\nafter\n");
  t.Page("now", "now\n");
  ASSERT_TRUE(t.lark.Start()) << t.lark.Out() << t.lark.Err();
  auto c = Connect(t.lark.port);
  ASSERT_TRUE(c);
  SendAll(c.get(), "GET /$TPLPAGE.hold HTTP/1.0\r\n\r\n");
  for (int i = 0; i < 1000 && !FileExists(go + ".waiting"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(FileExists(go + ".waiting")) << "the page runs";
  ResetClose(c);
  for (int i = 0; i < 1000 && !FileExists(go + ".aborted"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(FileExists(go + ".aborted")) << "the run sees Abort";
  EXPECT_EQ(Body(t.Get("/$TPLPAGE.now")), "now\n") << "the server stays up";
  EXPECT_EQ(t.lark.Stop(), 0);
  const std::string out = t.lark.Out(), answered = "Returned: 200 " + (t.lark.dir / "temp/TEMP");
  ASSERT_NE(out.find(answered), std::string::npos) << out;
  EXPECT_EQ(out.find(answered), out.rfind(answered)) << "only the second page was answered\n" << out;
}
