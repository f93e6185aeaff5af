// The plug-in host in a running server (console and engine in-process on a
// driven clock) with real test plug-ins: pages and result codes, refused
// names, added lines and reply flags, worker threads and 1027, streamed
// POST bodies, eviction and the 503 of a full table, "$RUN" pages from
// another thread, and the realm store's 401 and its expiry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/resources.h"
#include "engine/script_host.h"
#include "in_process.h"
#include "lark/hostapi.h"
#include "lark/messages.h"
#include "platform/library.h"
#include "plugin_files.h"

using namespace lark::test;
using lark::server::PluginRow;
using lark::server::ResourceCount;

namespace {

// The server's own 404 reply: a fixed body with no Content-length line.
const std::string k404 =
    "HTTP/1.0 404 Not Found\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>404 Not Found</h1>\r\n";

std::string Get(int port, const std::string& path, const std::string& headers = {}) {
  // Each extra header carries its own CRLF, and the final CRLF ends the head.
  return Exchange(port, "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n");
}

std::string Page(const std::string& body) {
  // A 200 reply whose Content-length is the body's size.
  return "HTTP/1.0 200 OK\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A running server whose program folder holds the test plug-ins.
struct PluginServer : InProcessServer {
  explicit PluginServer(const std::string& network = {}) : InProcessServer(network) {
    // The plug-ins are installed before Boot, so the program folder already holds them when the
    // server starts.
    InstallPlugins(dir.path());
    Boot();
  }
  PluginRow Row(int entry) {
    PluginRow row;
    // Run executes on the server thread. A free entry gives a default row, whose empty name
    // matches no plug-in.
    Run([&] {
      if (!con->DLLRow(entry, &row)) row = PluginRow();
    });
    return row;
  }
  // The entry that holds `name`, 0 when none.
  int EntryOf(const std::string& name) {
    // Each entry's row is fetched separately, one Run per entry.
    for (int e = 1; e <= lark::server::kPluginEntries; ++e)
      if (Row(e).name == name) return e;
    return 0;
  }
  bool WaitUntil(const std::function<bool()>& done) {
    // Tries up to 1000 times, 5 ms apart, which is about 5 s.
    for (int i = 0; i < 1000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

std::mutex g_spyLock;
std::vector<std::string> g_touched;
void Spy(const char* path) {
  // Records each path handed to the loader; the lock is held because loads may happen on several
  // threads.
  std::lock_guard lock(g_spyLock);
  g_touched.emplace_back(path);
}

// Stands for the page-script engine: admits every file and the login
// ALICE:SECRET.
class Checker final : public lark::server::ScriptHost {
 public:
  // Admits every template, so only the plug-in and the login decide the reply.
  bool Load(const std::string&, const std::string&) override { return true; }
  void Unload() override {}
  bool CheckPassword(std::string_view login, std::string_view password) override {
    return login == "ALICE" && password == "SECRET";
  }
  bool SecurityCheck(SERVERDATA*, std::string_view) override { return true; }
  void InitDatabase(const std::string&) override {}
  bool RunTemplate(int) override { return false; }
  void TemplateFinished(int, intptr_t) override {}
};

}  // namespace

TEST(PluginHost, PagesAndTheirResultCodes) {
  PluginServer srv;
  struct Case {
    const char* path;
    std::string answer;
  } cases[] = {
      {"/$TESTPAGE.x", Page("<p>TESTPAGE url=$TESTPAGE.x request=$TESTPAGE.x sync=0</p>")},
      {"/$testpage.y", Page("<p>TESTPAGE url=$testpage.y request=$testpage.y sync=0</p>")},
      {"/$MISSING.x", k404},
      {"/$STATUS.0", k404},
      {"/$STATUS.1", Page("status page $STATUS.1")},
      {"/$TESTPAGE.nofile", k404},
      {"/$TESTPAGE.notemplate", Page("<p>TESTPAGE url=$TESTPAGE.notemplate request=$TESTPAGE.notemplate sync=0</p>")},
      {"/$STATUS.403",
       "HTTP/1.0 403 Forbidden\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>403 Forbidden</h1>\r\n"},
      {"/$STATUS.500", "HTTP/1.0 500 Internal Error\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n"
                       "<h1>500 Internal Error</h1>\r\n<p>A change this request asked for (a post, an edit, a "
                       "registration) may have been stored: look before sending it again.</p>\r\n"},
  };
  // "$STATUS.0" answers 0 and so 404; "$STATUS.1" answers 1 and so 200. "$testpage.y" is
  // upper-cased to the same library as "$TESTPAGE.x".
  for (const Case& c : cases) EXPECT_EQ(Get(srv.port, c.path), c.answer) << c.path;
  std::string other = Get(srv.port, "/$TESTPAGE.redirect");
  EXPECT_EQ(Body(other), "the other file") << "the plug-in named another existing file";
  // "the other file" is 14 bytes.
  EXPECT_NE(other.find("Content-length: 14\r\n"), std::string::npos);
  PluginRow row = srv.Row(srv.EntryOf("TESTPAGE.DLL"));
  EXPECT_EQ(row.usage, 0);
  // Five calls reached TESTPAGE: .x, .y, .nofile, .notemplate and .redirect. Each adds a hit, and
  // each has ended, so usage is back to 0.
  EXPECT_EQ(row.hits, 5);
  EXPECT_TRUE(srv.view.Logged("Calling TESTPAGE.DLL - $TESTPAGE.x"));
}

TEST(PluginHost, NamesThatAreNotPlainNeverTouchTheFileSystem) {
  PluginServer srv;
  lark::platform::SetLoaderSpy(Spy);
  // None of these yields a plain name. The ":", "\\" and "/" are refused, VERYLONGNAME has 12
  // characters (more than 8), and "../x.y" and ".x" both leave an empty name before the first ".".
  for (const char* path : {"/$C:\\X.y", "/$../x.y", "/$VERYLONGNAME.x", "/$sub/evil.y", "/$.x"})
    EXPECT_EQ(Get(srv.port, path), k404) << path;
  {
    std::lock_guard lock(g_spyLock);
    EXPECT_TRUE(g_touched.empty()) << g_touched.front();
  }
  // A plain name that has no file still answers 404, but only after one look on disk.
  EXPECT_EQ(Get(srv.port, "/$MISSING.x"), k404);
  lark::platform::SetLoaderSpy(nullptr);
  std::lock_guard lock(g_spyLock);
  ASSERT_EQ(g_touched.size(), 1u) << "a plain name is looked for";
  // The library is looked for under the lower-cased name in the program folder.
  EXPECT_EQ(g_touched[0], srv.dir / "missing.so");
}

TEST(PluginHost, AddedLinesAndReplyFlags) {
  PluginServer srv;
  std::string cookie = Get(srv.port, "/$TESTPAGE.cookie");
  // The added line comes just before the blank line that ends the head.
  EXPECT_NE(cookie.find("\r\nSet-Cookie: a=1\r\n\r\n<p>TESTPAGE"), std::string::npos) << cookie;
  // ClearHeaderLines leaves the next reply without the added line.
  EXPECT_EQ(Get(srv.port, "/$TESTPAGE.x").find("Set-Cookie"), std::string::npos) << "once, in that reply only";

  const std::string slotFile = srv.dir / "temp/DLL1.HTM";
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x")), "HTTP/1.0 200 OK");
  // The previous page's reply file is still there when nothing asked for its deletion.
  EXPECT_TRUE(FileExists(slotFile));
  EXPECT_EQ(Body(Get(srv.port, "/$TESTPAGE.kill")), "<p>TESTPAGE url=$TESTPAGE.kill request=$TESTPAGE.kill sync=0</p>");
  // The .kill page asked for delete-after-send, so once the page was sent the slot's file is gone.
  EXPECT_FALSE(FileExists(slotFile)) << "deleted after sending";

  // With direct return the plug-in's file is the whole reply, its own head included.
  EXPECT_EQ(Get(srv.port, "/$TESTPAGE.direct"), "HTTP/1.0 200 OK\r\nX-Own: yes\r\n\r\nown head") << "sent unchanged";
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.direct403")), "HTTP/1.0 403 Forbidden")
      << "a reply other than 200 still gets its status line";
}

TEST(PluginHost, AWorkerPageArrivesThrough1027WhileOthersAreServed) {
  PluginServer srv;
  // The resource counters are process-wide, so the test compares against their values at the
  // start.
  const int32_t started = ResourceCount(lark::server::kThreadsStarted);
  const int32_t finished = ResourceCount(lark::server::kThreadsFinished);
  auto held = Connect(srv.port);
  SendAll(held.get(), "GET /$THREADED.hold HTTP/1.0\r\n\r\n");
  // usage 1 means the held worker is still in its call.
  ASSERT_TRUE(srv.WaitUntil([&] { return srv.Row(srv.EntryOf("THREADED.DLL")).usage == 1; }));
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x")), "HTTP/1.0 200 OK") << "served while the worker runs";
  // A second call of the same plug-in shares its entry, so the entry's usage rises and falls again
  // without disturbing the held call.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$THREADED.x")), "HTTP/1.0 200 OK") << "a second worker of the same plug-in";
  // A 1027 for a slot that waits for nothing changes only the count.
  srv.Run([&] { srv.con->HandleMessage(WM_PAGEDONE, 9, 1); });
  EXPECT_EQ(srv.Row(srv.EntryOf("THREADED.DLL")).usage, 1);
  // The release file ends the held call, and its page then arrives whole.
  WriteFile(srv.dir / "temp/release", "");
  EXPECT_EQ(ReadAll(held.get()), Page("<p>THREADED $THREADED.hold</p>"));
  PluginRow row = srv.Row(srv.EntryOf("THREADED.DLL"));
  EXPECT_EQ(row.usage, 0);
  // threads counts only the two workers that ended a call. The 1027 for slot 9 found no call
  // there, so PageFinished returned early.
  EXPECT_EQ(row.threads, 2);
  EXPECT_EQ(ResourceCount(lark::server::kThreadsStarted), started + 2);
  // Three finishes: the two workers plus the stray 1027, which still counts.
  EXPECT_EQ(ResourceCount(lark::server::kThreadsFinished), finished + 3);
}

TEST(PluginHost, AThreadedPluginThatAsksToBeUnloadedIsUnloadedAfterItsWorker) {
  PluginServer srv;
  const std::string file = srv.dir / "threaded.so";
  // Thirty rounds of loading and unloading the same file; after each round the entry must be gone
  // and the library no longer mapped.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(Body(Get(srv.port, "/$THREADED.unload")), "<p>THREADED $THREADED.unload</p>") << i;
    ASSERT_TRUE(srv.WaitUntil([&] { return srv.EntryOf("THREADED.DLL") == 0; })) << i;
    EXPECT_EQ(lark::platform::LoadCount(file), 0) << i;
  }
}

TEST(PluginHost, PostBodiesReachThePluginWhole) {
  PluginServer srv;
  // A 32-bit FNV-1a hash, compared with the hash the plug-in reports for what it received. The
  // empty string hashes to 2166136261.
  auto fnv = [](std::string_view s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return std::to_string(h);
  };
  // 5 MiB of multipart form data, in many blocks.
  std::string body(5 * 1024 * 1024, '\0');
  // An 8-byte pattern shifted by (i / 8) % 3, so the body holds CR and LF bytes that a multipart
  // body must pass through unchanged.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>("ab\r\ncd\n-"[i % 8] + (i / 8) % 3);
  std::string head = "POST /$POSTECHO.x HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=x\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  std::string answer = Exchange(srv.port, head + body);
  std::string echo = Body(answer);
  EXPECT_EQ(echo.substr(0, echo.find(" blocks=")), "length=5242880");
  EXPECT_NE(echo.find(" hash=" + fnv(body) + " abort=0 sync=0"), std::string::npos) << echo;
  // A body this large arrives in more than one POSTRESUME block.
  EXPECT_GT(std::stoi(echo.substr(echo.find("blocks=") + 7)), 1);

  struct Case {
    const char* what;
    std::string request;
    std::string echo;
  } cases[] = {
      {"bytes beyond Content-length are not passed on",
       "POST /$POSTECHO.x HTTP/1.0\r\nContent-Length: 10\r\n\r\naaaaaaaaaabbbbbbbbbb",
       "length=10 blocks=1 hash=" + fnv("aaaaaaaaaa")},
      {"a form body in one block ending in CR LF loses them and ends",
       "POST /$POSTECHO.x HTTP/1.0\r\nContent-Length: 9\r\n\r\na=1&b=2\r\n", "length=7 blocks=1 hash=" + fnv("a=1&b=2")},
      {"a form body ends with the block whose last byte is LF",
       "POST /$POSTECHO.x HTTP/1.0\r\nContent-Length: 100\r\n\r\nx=1\n", "length=3 blocks=1 hash=" + fnv("x=1")},
      {"an empty body", "POST /$POSTECHO.x HTTP/1.0\r\nContent-Length: 0\r\n\r\n", "length=0 blocks=0 hash=" + fnv("")},
  };
  // Only the prefix is compared, because the echo goes on past the hash.
  for (const Case& c : cases) EXPECT_EQ(Body(Exchange(srv.port, c.request)).substr(0, c.echo.size()), c.echo) << c.what;
  EXPECT_EQ(srv.Row(srv.EntryOf("POSTECHO.DLL")).usage, 0);
  // The CR LF form body: 7 bytes passed, 9 received, Content-length 9.
  EXPECT_TRUE(srv.view.Logged("Content: [7:9:9]"));
}

TEST(PluginHost, RefusedAndDroppedPostsEndWithAbortAndNoUsageLeaks) {
  PluginServer srv;
  const std::string log = srv.dir / "temp/postecho.log";
  const int32_t ended = ResourceCount(lark::server::kPostsEnded);
  // STATUS has no POST entry points, so the call is refused with 404 and the library released at
  // once, leaving usage 0.
  EXPECT_EQ(Exchange(srv.port, "POST /$STATUS.1 HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), k404)
      << "a plug-in without POST entry points";
  EXPECT_EQ(srv.Row(srv.EntryOf("STATUS.DLL")).usage, 0);

  EXPECT_EQ(Exchange(srv.port, "POST /$POSTECHO.refuse HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), k404);
  ASSERT_TRUE(srv.WaitUntil([&] { return FileExists(log) && ReadFile(log).find("refuse") != std::string::npos; }));
  // A refused POST still gets its POSTEND when the connection closes, with no blocks, Abort set,
  // and Sync forced by the abort.
  EXPECT_NE(ReadFile(log).find("$POSTECHO.refuse length=0 blocks=0 hash=2166136261 abort=1 sync=1"), std::string::npos);
  // A refusal that names an error status is sent with it (a plug-in without
  // room for the form answers 503); any other refusal is 404.
  const struct {
    const char* mode;
    const char* status;
  } refusals[] = {{"refuse503", "HTTP/1.0 503"}, {"refuse413", "HTTP/1.0 413"}, {"refuse2", "HTTP/1.0 404"},
                  {"refuse200", "HTTP/1.0 404"},  {"refuse-1", "HTTP/1.0 404"},  {"refuse600", "HTTP/1.0 404"}};
  for (const auto& r : refusals) {
    const std::string answer =
        Exchange(srv.port, std::string("POST /$POSTECHO.") + r.mode + " HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
    // The first 12 characters are "HTTP/1.0" and the code. 503 and 413 lie within 400 to 599, so
    // they are sent; 2, 200, -1 and 600 do not, so they become 404.
    EXPECT_EQ(StatusLine(answer).substr(0, 12), r.status) << r.mode << "\n" << answer;
  }

  auto c = Connect(srv.port);
  SendAll(c.get(), "POST /$POSTECHO.drop HTTP/1.0\r\nContent-Type: multipart/form-data\r\nContent-Length: 1000000\r\n\r\n" +
                       std::string(1000, 'z'));
  // The log shows the bytes passed, the bytes received and the Content-length: 1000 of 1000000 so
  // far.
  ASSERT_TRUE(srv.WaitUntil([&] { return srv.view.Logged("Content: [1000:1000:1000000]"); }));
  c.reset();  // the client drops mid-body
  ASSERT_TRUE(srv.WaitUntil([&] { return ReadFile(log).find("drop") != std::string::npos; }));
  EXPECT_NE(ReadFile(log).find("$POSTECHO.drop length=1000 blocks=1"), std::string::npos);
  EXPECT_NE(ReadFile(log).find("abort=1 sync=1\n"), std::string::npos);
  EXPECT_EQ(srv.Row(srv.EntryOf("POSTECHO.DLL")).usage, 0);
  // POSTEND ran for "refuse", for "drop" and for each of the six refusals. The STATUS post never
  // began, so it has none.
  EXPECT_EQ(ResourceCount(lark::server::kPostsEnded), ended + 2 + static_cast<int32_t>(std::size(refusals)));
}

// Bodies on the driven clock, in steps of 5 s from their heads: each client
// sends `first` bytes with its head and `each` more after every step. A body
// may take 20 s plus 1 s per 500 bytes received; the deadlines are checked
// every 5 s, so a client behind its rate is closed at the first check past
// its deadline, and the plug-in's POSTEND sees Abort (and Sync).
TEST(PluginHost, ABodyBehindTheMinimumRateIsClosedAndItsPostEndsAborted) {
  PluginServer srv;
  const std::string log = srv.dir / "temp/postecho.log";
  struct Client {
    std::string name;
    int first, each, length;
    int closedAt;  // seconds after the head; 0: the body completes
    lark::platform::UniqueFd fd{};
    int sent = 0;
  } clients[] = {
      {"silent", 0, 0, 999, 20},
      {"trickle", 0, 1, 1000, 25},       // 3 bytes by 20 s move its deadline 6 ms on
      {"burst", 10000, 0, 20000, 40},    // 10 000 bytes earn 20 s more
      {"steady", 3000, 3000, 48000, 0},  // 600 bytes/s stays ahead for all 75 s
  };
  // A body counts as consumed once its call has been logged and, when bytes were sent, its
  // received total has reached c.sent.
  auto consumed = [&](const Client& c) {
    return srv.WaitUntil([&] {
      return srv.view.Logged("- $POSTECHO." + c.name) &&
             (c.sent == 0 || srv.view.Logged(":" + std::to_string(c.sent) + ":" + std::to_string(c.length) + "]"));
    });
  };
  // Each POSTEND appends one line to the plug-in's log, so a line naming the client means its body
  // has ended.
  auto ended = [&](const Client& c) { return ReadFile(log).find("$POSTECHO." + c.name + " ") != std::string::npos; };
  for (Client& c : clients) {
    c.fd = Connect(srv.port);
    c.sent = c.first;
    SendAll(c.fd.get(), "POST /$POSTECHO." + c.name + " HTTP/1.0\r\nContent-Type: multipart/form-data\r\n" +
                            "Content-Length: " + std::to_string(c.length) + "\r\n\r\n" + std::string(c.first, 'z'));
    ASSERT_TRUE(consumed(c)) << c.name;
  }
  // Fifteen steps of 5 s, up to 75 s. Steady sends its last 3000 bytes at 75 s: 3000 + 15 × 3000 =
  // 48000.
  for (int seconds = 5; seconds <= 75; seconds += 5) {
    srv.Advance(5 * 1000);
    for (Client& c : clients) {
      // A client's body has ended exactly from its closing check on; steady's (closedAt 0) does
      // not end here, because its POSTEND comes when it finishes its reply.
      EXPECT_EQ(ended(c), c.closedAt != 0 && seconds >= c.closedAt) << c.name << " at " << seconds << " s";
      if (ended(c) || c.each == 0 || c.sent == c.length) continue;
      // The last send never goes past the Content-length.
      const int more = std::min(c.each, c.length - c.sent);
      SendAll(c.fd.get(), std::string(static_cast<std::size_t>(more), 'z'));
      c.sent += more;
      ASSERT_TRUE(consumed(c)) << c.name << " at " << seconds << " s";
    }
  }
  for (Client& c : clients) {
    const std::string answer = ReadAll(c.fd.get());
    if (c.closedAt == 0) {
      // rfind with position 0 checks that the body starts with the prefix.
      EXPECT_EQ(Body(answer).rfind("length=" + std::to_string(c.length) + " ", 0), 0u) << answer;
      EXPECT_NE(Body(answer).find("abort=0"), std::string::npos) << answer;
    } else {
      // A client closed for its rate gets no reply at all.
      EXPECT_EQ(answer, "") << c.name << ": closed without a reply";
    }
  }
  const std::string ends = ReadFile(log);
  // Every byte each client sent was passed to the plug-in before its POSTEND.
  for (const Client& c : clients)
    EXPECT_NE(ends.find("$POSTECHO." + c.name + " length=" + std::to_string(c.sent) + " "), std::string::npos) << ends;
  // Four clients, four POSTEND lines.
  EXPECT_EQ(std::count(ends.begin(), ends.end(), '\n'), 4) << ends;
  std::size_t aborted = 0;
  for (std::size_t at = 0; (at = ends.find("abort=1 sync=1\n", at)) != std::string::npos; ++at) ++aborted;
  // Silent, trickle and burst were closed for their rate, so their POSTENDs had Abort set.
  EXPECT_EQ(aborted, 3u) << ends;
  EXPECT_TRUE(srv.view.Logged("TimeOut: request body below the minimum rate"));
  EXPECT_EQ(srv.Row(srv.EntryOf("POSTECHO.DLL")).usage, 0);
}

TEST(PluginHost, EvictionPassesOverBusyEntriesAndAFullTableAnswers503) {
  // MaxSockets 40 gives max(8, 40 div 8) = 8 slots per address.
  PluginServer srv("MaxSockets=40\n");
  for (int i = 1; i <= 25; ++i) {
    // i = 7 gives "t07": the threaded copy is installed as t07.so and the status copy as p07.so.
    std::string name = "t" + std::to_string(i / 10) + std::to_string(i % 10);
    InstallPlugin(srv.dir.path(), "threaded", name);
    InstallPlugin(srv.dir.path(), "status", "p" + name.substr(1));
  }
  // Entry 1 has a call in progress; entries 2..24 are idle.
  auto busy = Connect(srv.port);
  SendAll(busy.get(), "GET /$T01.hold HTTP/1.0\r\n\r\n");
  // T01's held call keeps entry 1 busy.
  ASSERT_TRUE(srv.WaitUntil([&] { return srv.Row(1).name == "T01.DLL"; }));
  for (int i = 1; i <= 23; ++i)
    ASSERT_EQ(StatusLine(Get(srv.port, "/$P" + std::to_string(i / 10) + std::to_string(i % 10) + ".1")),
              "HTTP/1.0 200 OK");
  // P01 to P23 filled entries 2 to 24 in order.
  EXPECT_EQ(srv.Row(24).name, "P23.DLL");
  // With no free entry, the first idle one (P01, entry 2) is unloaded, the later entries move up,
  // and P24 takes entry 24.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$P24.1")), "HTTP/1.0 200 OK");
  EXPECT_EQ(srv.Row(1).name, "T01.DLL") << "the busy entry stays";
  EXPECT_EQ(srv.Row(2).name, "P02.DLL") << "the first idle entry (P01) went";
  EXPECT_EQ(srv.Row(24).name, "P24.DLL");
  // Entry 1 is busy, so the unload is only marked and happens when its call ends.
  srv.Run([&] { srv.con->UnloadDLL(1); });
  EXPECT_EQ(srv.Row(1).name, "T01.DLL") << "the console's Unload waits for the call";

  // Every entry busy: a new plug-in is refused. (One address holds at most
  // max(8, MaxSockets div 8) slots: the calls come from four.)
  std::vector<lark::platform::UniqueFd> held;
  for (int i = 2; i <= 24; ++i) {
    held.push_back(Connect(srv.port, "127.0.0." + std::to_string(2 + i % 4)));
    SendAll(held.back().get(), "GET /$T" + std::to_string(i / 10) + std::to_string(i % 10) + ".hold HTTP/1.0\r\n\r\n");
    // Each new plug-in lands in entry 24, evicting the first idle entry, until no entry is idle.
    ASSERT_TRUE(srv.WaitUntil([&] { return srv.Row(24).usage == 1; })) << i;
  }
  // All 24 entries have a call in progress, so the table is full and the request answers 503.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$P25.1")), "HTTP/1.0 503 Gateway Timeout");
  WriteFile(srv.dir / "temp/release", "");
  EXPECT_EQ(Body(ReadAll(busy.get())), "<p>THREADED $T01.hold</p>");
  for (auto& h : held) EXPECT_EQ(StatusLine(ReadAll(h.get())), "HTTP/1.0 200 OK");
  // The unload marked earlier takes place once T01's call has ended.
  ASSERT_TRUE(srv.WaitUntil([&] { return srv.Row(1).name != "T01.DLL"; })) << "unloaded once idle";
  // With entries idle again, the new plug-in evicts one of them and loads.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$P25.1")), "HTTP/1.0 200 OK");
}

TEST(PluginHost, RunTokenPagesFromAnotherThread) {
  PluginServer srv;
  lark::server::PluginHost& host = srv.con->Engine().Plugins();
  lark::server::Sock& slot = srv.con->Engine().Sockets().Slot(3);
  // Sync 0 going in, so the check afterwards shows that the token put back the slot's own value.
  SdSetSync(&slot.sd, 0);
  char out[LARK_PATH_BUF];
  auto run = [&](const std::string& argument, const std::string& file) {
    std::snprintf(out, sizeof out, "%s", (srv.dir / file).c_str());
    int32_t status = 0;
    // The token runs on a thread other than the server's, as a template run would.
    std::thread t([&] { status = host.RunPluginToken(argument, 3, out); });
    t.join();
    return status;
  };
  EXPECT_EQ(run("$TESTPAGE.run", "RUN3-1.HTM"), 200);
  EXPECT_EQ(ReadFile(srv.dir / "RUN3-1.HTM"), "<p>TESTPAGE url=$TESTPAGE.run request=<none> sync=1</p>")
      << "Sync is set for the call";
  EXPECT_EQ(SdSync(&slot.sd), 0) << "and restored afterwards";
  // With Sync set the threaded plug-in finishes in the call, so no 1027 is needed.
  EXPECT_EQ(run("$THREADED.x", "RUN3-2.HTM"), 200) << "a threaded plug-in finishes at once when Sync is set";
  // The .bad mode answers LARK_RESULT_LATER despite Sync, which RunPluginToken turns into 500.
  EXPECT_EQ(run("$THREADED.bad", "RUN3-3.HTM"), 500) << "2 from a synchronous call is a failure";
  EXPECT_EQ(run("$STATUS.403", "RUN3-4.HTM"), 403);
  EXPECT_EQ(run("$STATUS.0", "RUN3-4.HTM"), 404);
  EXPECT_EQ(run("$MISSING.x", "RUN3-4.HTM"), 404);
  // "../x" leaves an empty name, so the token answers 404 without touching the file system.
  EXPECT_EQ(run("$../x", "RUN3-4.HTM"), 404);
  EXPECT_EQ(run("$TESTPAGE.unload", "RUN3-5.HTM"), 200);
  EXPECT_NE(srv.EntryOf("TESTPAGE.DLL"), 0) << "Unload is not honoured for a token";
  // cid 0 and 256 fall outside the slots and answer 404 before any plug-in is looked up.
  EXPECT_EQ(host.RunPluginToken("$TESTPAGE.x", 0, out), 404);
  EXPECT_EQ(host.RunPluginToken("$TESTPAGE.x", 256, out), 404);
  // Every token call restored busy and inCall on slot 3.
  EXPECT_EQ(slot.busy.load(), 0);
  EXPECT_EQ(slot.inCall.load(), 0);
  EXPECT_EQ(srv.Row(srv.EntryOf("THREADED.DLL")).usage, 0);

  // Tokens on two threads while the server thread serves the same plug-ins.
  std::atomic<int> ok{0};
  auto tokens = [&](int cid) {
    char path[LARK_PATH_BUF];
    for (int i = 0; i < 50; ++i) {
      std::snprintf(path, sizeof path, "%s", (srv.dir / ("R" + std::to_string(cid) + ".HTM")).c_str());
      // Odd i calls TESTPAGE and even i calls STATUS, all against the same entries the server
      // thread uses for its requests.
      if (host.RunPluginToken(i % 2 ? "$TESTPAGE.t" : "$STATUS.1", cid, path) == 200) ++ok;
    }
  };
  std::thread a(tokens, 5), b(tokens, 6);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(StatusLine(Get(srv.port, i % 2 ? "/$TESTPAGE.x" : "/$STATUS.1")), "HTTP/1.0 200 OK");
  a.join();
  b.join();
  // 2 threads × 50 tokens, each answering 200.
  EXPECT_EQ(ok.load(), 100);
  EXPECT_EQ(srv.Row(srv.EntryOf("TESTPAGE.DLL")).usage, 0);
}

TEST(PluginHost, ALoginSticksToItsAddressUntilTheEntryExpires) {
  InProcessServer srv;
  Checker checker;
  // The script host is set before Boot so the login check is in place from the first request.
  srv.Run([&] { srv.con->Engine().SetScriptHost(&checker); });
  InstallPlugins(srv.dir.path());
  srv.Boot();
  // The store lives as long as the process: start without an entry.
  unsigned char realm[] = "\x09" "Larkspire";
  // Entries left over from other tests in this process are deleted first; user 0 is taken each
  // time because deleting one renumbers the rest.
  while (GetRealmUserCnt(realm) > 0) {
    unsigned char key[256] = {};
    GetUserByNo(key, 0, realm);
    ASSERT_EQ(DeleteRealmUser(key, realm), 1);
  }
  // The counters are process-wide, so the test works from their values at the start.
  const int32_t logins = ResourceCount(lark::server::kLogins);
  const int32_t expiries = ResourceCount(lark::server::kExpiries);
  const std::string alice = "Authorization: Basic QUxJQ0U6U0VDUkVU\r\n";  // ALICE:SECRET
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x", alice)), "HTTP/1.0 200 OK");
  EXPECT_EQ(ResourceCount(lark::server::kLogins), logins + 1);
  // Without credentials the address that logged in before is refused.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x")), "HTTP/1.0 401 Unauthorized")
      << "the address came with a login before";
  srv.Advance(15 * 60 * 1000);
  // After 15 minutes idle the entry is still held, so the address is still refused.
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x")), "HTTP/1.0 401 Unauthorized") << "15 minutes idle: kept";
  srv.Advance(60 * 1000);
  // One more minute of idle time lets the entry expire, which bumps the expiry counter by one.
  EXPECT_EQ(ResourceCount(lark::server::kExpiries), expiries + 1);
  EXPECT_EQ(StatusLine(Get(srv.port, "/$TESTPAGE.x")), "HTTP/1.0 200 OK") << "16 minutes later the entry is gone";
  srv.Run([&] {
    // ExitCommand runs on the server thread to shut the server down at the end of the test.
    srv.con->ExitCommand();
  });
}
