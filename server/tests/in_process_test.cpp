// The console and engine in-process on a driven clock: idle time-outs,
// stops in both modes, completion messages, half-closed clients, the
// deferred exit and the console's captions and log lines.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <thread>

#include "engine/plugin_host.h"
#include "engine/resources.h"
#include "engine/script_host.h"
#include "in_process.h"
#include "lark/messages.h"

using namespace lark::test;
using lark::server::SlotState;

namespace {

// Runs the console and its request engine in-process on a manual clock, talking to them over
// loopback sockets from the test thread. Every read or change of console and engine state goes
// through srv.Run on the loop thread, and srv.Advance moves the clock so the timers fire without
// waiting. Test doubles for the plug-in and page-script hosts are installed before Boot and
// cleared with nullptr before they are destroyed; they count their calls in atomics, because the
// loop thread writes those counts while the test thread polls them. A waiting request is found by
// scanning slots 1 to 16 for kWaiting and is marked busy to keep it from time-outs. k404 is the
// exact reply to a request for a file that does not exist.
const std::string k404 =
    "HTTP/1.0 404 Not Found\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>404 Not Found</h1>\r\n";

// True once the peer has closed (reads and drops what comes first).
bool ClosedWithin(int fd, int ms) {
  // Each pass polls for 10 ms, so about ms/10 passes bound the wait. Data that arrives is read
  // without blocking and dropped, since only a zero-length read or an error other than EAGAIN,
  // such as a reset, counts as the close.
  char buf[4096];
  for (int waited = 0; waited < ms; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) == 1) {
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
  }
  return false;
}

// A plug-in host whose pages finish on a "worker": the test posts 1027.
class LaterPlugins final : public lark::server::PluginHost {
 public:
  // Returning 2 leaves the request unanswered; the tests then find its slot in kWaiting and finish
  // it with a completion message.
  int32_t CallPluginPage(int) override {
    ++calls;
    return 2;
  }
  int32_t BeginPluginPost(int) override { return 404; }
  // Setting end to true ends any POST body at once.
  void ResumePluginPost(int, bool* end) override { *end = true; }
  int32_t EndPluginPost(int) override { return 404; }
  // finished counts the completions that reached the host, so strays and duplicates can be shown
  // not to call it.
  void PageFinished(int) override { ++finished; }
  int32_t RunPluginToken(std::string_view, int, char*) override { return 404; }
  bool DLLInfo(int, lark::server::PluginRow*) override { return false; }
  void UnloadDLL(int) override {}
  std::atomic<int> calls{0};
  std::atomic<int> finished{0};
};

// A plug-in host that takes POST bodies, drops what they bring and never
// sees their end.
class StreamingPlugins final : public lark::server::PluginHost {
 public:
  explicit StreamingPlugins(lark::server::RequestEngine& e) : engine(e) {}
  int32_t CallPluginPage(int) override { return 404; }
  // begun counts the starts; the body's bytes then arrive through ResumePluginPost.
  int32_t BeginPluginPost(int) override {
    ++begun;
    return 0;
  }
  // With end always false, the POST never completes. Each call adds the queued bytes to received
  // and empties the queue so it never fills; that is how the test learns that all 200 000 bytes
  // arrived.
  void ResumePluginPost(int cid, bool* end) override {
    *end = false;
    // A slot without a receive queue adds nothing.
    if (auto& queue = engine.Sockets().Slot(cid).receive) {
      received += static_cast<int64_t>(queue->size());
      queue->Reset();
    }
  }
  int32_t EndPluginPost(int) override { return 404; }
  void PageFinished(int) override {}
  int32_t RunPluginToken(std::string_view, int, char*) override { return 404; }
  bool DLLInfo(int, lark::server::PluginRow*) override { return false; }
  void UnloadDLL(int) override {}
  lark::server::RequestEngine& engine;
  std::atomic<int> begun{0};
  std::atomic<int64_t> received{0};
};

// A page-script engine whose only good password is "RIGHT"; every folder is
// open.
class PasswordScript final : public lark::server::ScriptHost {
 public:
  bool Load(const std::string&, const std::string&) override { return true; }
  void Unload() override {}
  // checks counts every call, so a test can prove that refused requests never reached the check.
  bool CheckPassword(std::string_view, std::string_view password) override {
    ++checks;
    return password == "RIGHT";
  }
  bool SecurityCheck(SERVERDATA*, std::string_view) override { return true; }
  void InitDatabase(const std::string&) override {}
  bool RunTemplate(int) override { return false; }
  void TemplateFinished(int, intptr_t) override {}
  std::atomic<int> checks{0};
};

// A page-script engine that records the set-up calls.
class RecordingScript final : public lark::server::ScriptHost {
 public:
  // Each call is recorded under the mutex, because the loop thread appends while the test thread
  // reads through Calls.
  bool Load(const std::string& data, const std::string& db) override {
    std::lock_guard lock(mutex);
    calls.push_back("Load " + data + " " + db);
    return true;
  }
  void Unload() override {}
  bool CheckPassword(std::string_view, std::string_view) override { return false; }
  bool SecurityCheck(SERVERDATA*, std::string_view) override { return false; }
  void InitDatabase(const std::string& home) override {
    std::lock_guard lock(mutex);
    calls.push_back("InitDatabase " + home);
  }
  bool RunTemplate(int) override { return false; }
  void TemplateFinished(int, intptr_t) override {}
  // Returns a copy made under the lock, so the caller can compare it after the lock is released.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::mutex mutex;
  std::vector<std::string> calls;
};

}  // namespace

TEST(InProcess, TheFirstStartRunsTheInstallationPathSetUpOnceAndSwitchesItOff) {
  InProcessServer srv;
  RecordingScript script;
  // The host is set before Boot so that the first Start's set-up reaches it.
  srv.Run([&] { srv.con->Engine().SetScriptHost(&script); });
  srv.Boot();
  // home ends in a slash, so Load receives the Data/ and LarkDB/ folders under it and InitDatabase
  // receives home itself.
  const std::string home = srv.dir.path() + "/";
  EXPECT_EQ(script.Calls(), (std::vector<std::string>{"Load " + home + "Data/ " + home + "LarkDB/",
                                                      "InitDatabase " + home}));
  // After the set-up, DBInit reads "0", so a later Start skips InitDatabase.
  EXPECT_EQ(srv.httpServ->ReadString("Network", "DBInit", ""), "0");
  srv.Run([&] { srv.con->Stop(false); });
  srv.Run([&] { srv.con->StartCommand(); });
  EXPECT_TRUE(srv.Listening());
  // The second Start adds only one Load, which makes three calls in all.
  EXPECT_EQ(script.Calls().size(), 3u) << "the second Start only loads the engine";
  srv.Run([&] {
    srv.con->Stop(false);
    // Clearing the host keeps the console from referring to the local script, which is destroyed
    // when the test ends.
    srv.con->Engine().SetScriptHost(nullptr);
  });
}

TEST(InProcess, AStartThatDoesNotListenLeavesTheSetUpForLater) {
  // The settings text sets DBInit=1, so the set-up is still due.
  InProcessServer srv("DBInit=1\n");
  RecordingScript script;
  srv.Run([&] {
    srv.con->Engine().SetScriptHost(&script);
    srv.con->Create({});
  });
  // Here "1.2.3" binds to no interface, so the Start does not listen.
  srv.httpServ->WriteString("Network", "Address", "1.2.3");
  srv.Run([&] { srv.con->StartCommand(); });
  EXPECT_FALSE(srv.Listening());
  // Neither Load nor InitDatabase runs, and DBInit stays "1" for a later Start that does listen.
  EXPECT_TRUE(script.Calls().empty());
  EXPECT_EQ(srv.httpServ->ReadString("Network", "DBInit", ""), "1");
  srv.Run([&] { srv.con->Engine().SetScriptHost(nullptr); });
}

TEST(InProcess, IdleConnectionsAreTimedOutOnElapsedTime) {
  InProcessServer srv;
  // StreamingPlugins needs the engine when constructed; the host itself is installed on the loop
  // thread.
  StreamingPlugins plugins(srv.con->Engine());
  srv.Run([&] { srv.con->Engine().SetPluginHost(&plugins); });
  srv.Boot();
  ASSERT_TRUE(srv.Listening());
  // A body whose first 200 000 bytes earned it 420 s, then nothing: the
  // idle time-out comes first.
  auto idle = Connect(srv.port);
  // The head declares 1 000 000 bytes, but only 200 000 are sent, so the POST stays open after the
  // bytes stop.
  SendAll(idle.get(), "POST /$SLOW.x HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n" + std::string(200000, 'b'));
  // Allows up to 400 × 5 ms = 2 s for the loop to hand all the bytes to the plug-in.
  for (int i = 0; i < 400 && plugins.received.load() < 200000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(plugins.received.load(), 200000);
  srv.Advance(200 * 1000);  // the 60-second timer runs: 200 s idle is kept
  // After 200 s idle, which is under the limit, 50 ms is enough to see the connection still open.
  EXPECT_FALSE(ClosedWithin(idle.get(), 50));
  srv.Advance(101 * 1000);  // 301 s idle
  // At 301 s idle, the timer's next pass closes the connection even though the body's rate allowed
  // 420 s, and the log gives TimeOut without a minimum-rate reason.
  EXPECT_TRUE(ClosedWithin(idle.get(), 2000));
  EXPECT_TRUE(srv.view.Logged("] TimeOut"));
  EXPECT_FALSE(srv.view.Logged("minimum rate"));
  // The server still answers a fresh request after the time-out.
  EXPECT_EQ(Exchange(srv.port, "GET /x HTTP/1.0\r\n\r\n"), k404);
  srv.Run([&] { srv.con->Engine().SetPluginHost(nullptr); });
}

TEST(InProcess, AHeadMustBeCompleteSixtySecondsAfterTheAcceptWhateverTricklesIn) {
  InProcessServer srv;
  srv.Boot();
  ASSERT_TRUE(srv.Listening());
  // One connection sends nothing; the other sends a head line but never the blank line that ends
  // the head.
  auto silent = Connect(srv.port);
  auto trickle = Connect(srv.port);
  SendAll(trickle.get(), "GET /x HTTP/1.0\r\n");
  // Counts the "] FD_READ" log lines, so the test can wait until the loop has read each byte
  // before moving the clock again.
  auto reads = [&] {
    std::lock_guard lock(srv.view.mutex);
    return std::count_if(srv.view.lines.begin(), srv.view.lines.end(),
                         [](const std::string& l) { return l.find("] FD_READ") != std::string::npos; });
  };
  // Waiting for the first read keeps the accept time ahead of the first advance.
  for (int i = 0; i < 400 && reads() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Each step advances 5 s and then sends a byte; the inner wait makes sure the loop has read that
  // byte before the next step.
  for (int step = 1; step <= 11; ++step) {  // one header byte every 5 s, up to 55 s
    srv.Advance(5 * 1000);
    const auto before = reads();
    SendAll(trickle.get(), "X");
    for (int i = 0; i < 400 && reads() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // At 55 s neither connection is closed, though only the trickling one kept sending.
  EXPECT_FALSE(ClosedWithin(trickle.get(), 20)) << "55 s after the accept";
  EXPECT_FALSE(ClosedWithin(silent.get(), 20));
  // 65 s since the accept passes the 60 s limit, so both close, however recently the trickling one
  // sent.
  srv.Advance(10 * 1000);  // 65 s
  EXPECT_TRUE(ClosedWithin(trickle.get(), 2000));
  EXPECT_TRUE(ClosedWithin(silent.get(), 2000));
  EXPECT_TRUE(srv.view.Logged("] TimeOut: no complete request head within 60 s"));
  // A request whose head came in time is not affected by its age.
  auto c = Connect(srv.port);
  SendAll(c.get(), "GET /x HTTP/1.0\r\n\r\n");
  EXPECT_EQ(ReadAll(c.get()), k404);
}

TEST(InProcess, FailedPasswordChecksFromOneAddressAreLimited) {
  // The second settings text turns on the access log, which is read at the end of the test.
  InProcessServer srv("", "[Log]\nDoAccess=1\n");
  PasswordScript script;
  srv.Run([&] { srv.con->Engine().SetScriptHost(&script); });
  srv.Boot();
  ASSERT_TRUE(srv.Listening());
  // Each request comes from the loopback source address given, so failures are tallied separately
  // per address.
  auto get = [&](const std::string& source, const std::string& auth) {
    return StatusLine(ExchangeFrom(source, srv.port, "GET /&x.txt HTTP/1.0\r\nAuthorization: Basic " + auth + "\r\n\r\n"));
  };
  const std::string wrong = "QUxJQ0U6d3Jvbmc=", right = "QUxJQ0U6cmlnaHQ=";  // ALICE:wrong, ALICE:right
  // Five wrong passwords, 10 s apart, all fall within 60 s, and each one reaches the check.
  for (int i = 0; i < 5; ++i) {
    srv.Advance(10 * 1000);
    EXPECT_EQ(get("127.0.0.2", wrong), "HTTP/1.0 401 Unauthorized") << i;
  }
  EXPECT_EQ(script.checks.load(), 5);
  // After five failures, even the right password from that address is refused without a check, so
  // checks stays at 5.
  EXPECT_EQ(get("127.0.0.2", right), "HTTP/1.0 401 Unauthorized") << "refused without a check";
  EXPECT_EQ(get("127.0.0.2", wrong), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(script.checks.load(), 5);
  EXPECT_EQ(get("127.0.0.3", right), "HTTP/1.0 404 Not Found") << "another address is checked";
  EXPECT_EQ(script.checks.load(), 6);
  // The block runs for 60 s from the last failure: the address is refused at 59 s and checked
  // again at 60 s.
  srv.Advance(59 * 1000);
  EXPECT_EQ(get("127.0.0.2", right), "HTTP/1.0 401 Unauthorized") << "59 s after the last failure";
  srv.Advance(1000);
  EXPECT_EQ(get("127.0.0.2", right), "HTTP/1.0 404 Not Found") << "60 s after the last failure";
  EXPECT_EQ(script.checks.load(), 7);
  // Five failures spread over more than 60 s never block.
  for (int i = 0; i < 6; ++i) {
    // At 15 s apart, the failures never trip the block, so the right password passes afterwards.
    srv.Advance(15 * 1000);
    EXPECT_EQ(get("127.0.0.4", wrong), "HTTP/1.0 401 Unauthorized");
  }
  EXPECT_EQ(get("127.0.0.4", right), "HTTP/1.0 404 Not Found");
  srv.Run([&] { srv.con->Engine().SetScriptHost(nullptr); });
  // The count is taken under the view's mutex; several requests were refused, yet only the first
  // refusal is logged.
  int told = 0;
  {
    std::lock_guard lock(srv.view.mutex);
    for (const auto& l : srv.view.lines) told += l.find("too many failed passwords from 127.0.0.2") != std::string::npos;
  }
  EXPECT_EQ(told, 1) << "the first refusal of the burst is logged";
  srv.Run([&] { srv.con->Stop(false); });
  const std::string access = ReadFile(srv.dir / "logs/ACCESS.LOG");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = access.find("127.0.0.2 - ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 9u) << "one access line per request, refusals included\n" << access;
}

TEST(InProcess, StopFinishingLetsRepliesEndAndClosesIdleConnections) {
  // DefaultDoc starts empty in the settings text and is then set to doc.bin, so a missing path is
  // answered with the default document.
  InProcessServer srv("", "UseDefaultDoc=1\nDefaultDoc=" + std::string() + "\n");
  // 8 MiB keeps the transfer under way when the Stop arrives.
  std::string doc(8 * 1024 * 1024, 'd');
  WriteFile(srv.dir / "doc.bin", doc);
  srv.httpServ->WriteString("Directories", "DefaultDoc", srv.dir / "doc.bin");
  srv.Boot();
  auto idle = Connect(srv.port);
  auto big = Connect(srv.port);
  SendAll(big.get(), "GET /none HTTP/1.0\r\n\r\n");
  char first[1024];
  // Reading the first bytes makes sure the reply has begun before the stop.
  ssize_t got = ::recv(big.get(), first, sizeof first, 0);
  ASSERT_GT(got, 0) << "the transfer has begun";
  // A finishing stop closes the listener and the idle connection but lets the reply under way
  // finish.
  srv.Run([&] { srv.con->Stop(false); });
  EXPECT_FALSE(srv.Listening());
  EXPECT_TRUE(ClosedWithin(idle.get(), 2000)) << "a connection without a request is closed";
  // The bytes read earlier are joined to the rest, so the body length covers the whole reply.
  std::string answer = std::string(first, static_cast<size_t>(got)) + ReadAll(big.get());
  EXPECT_EQ(Body(answer).size(), doc.size()) << "the reply under way is finished";
  EXPECT_FALSE(Connect(srv.port)) << "the listener is closed";
  srv.Run([&] { EXPECT_EQ(srv.con->State().Caption(), "Larkspire (Stopped)"); });
  srv.Run([&] { srv.con->StartCommand(); });
  EXPECT_TRUE(srv.Listening()) << "started again";
}

TEST(InProcess, StopAbortingClosesConnectionsAtOnce) {
  InProcessServer srv("", "UseDefaultDoc=1\n");
  // 32 MiB leaves much still unsent when the connection is cut.
  std::string doc(32 * 1024 * 1024, 'd');
  WriteFile(srv.dir / "doc.bin", doc);
  srv.httpServ->WriteString("Directories", "DefaultDoc", srv.dir / "doc.bin");
  srv.Boot();
  auto big = Connect(srv.port);
  SendAll(big.get(), "GET /none HTTP/1.0\r\n\r\n");
  char first[1024];
  ASSERT_GT(::recv(big.get(), first, sizeof first, 0), 0);
  // With stopMode 2 as the stop dialog's answer, StopCommand aborts the connections.
  srv.view.stopMode = 2;
  srv.Run([&] { srv.con->StopCommand(); });
  EXPECT_FALSE(srv.Listening());
  std::string rest = ReadAll(big.get());
  // The first 1024 bytes plus the rest fall short of the document, which shows the transfer was
  // cut.
  EXPECT_LT(rest.size() + 1024u, doc.size()) << "the transfer was cut off";
}

TEST(InProcess, StopDialogAnsweredNoDoesNothing) {
  InProcessServer srv;
  srv.Boot();
  srv.view.stopMode = 0;
  // stopMode 0 answers the dialog with no, so the menu command leaves the server listening.
  srv.Run([&] { srv.con->ServerMenuCommand(); });
  EXPECT_TRUE(srv.Listening());
  srv.Run([&] { srv.con->StartCommand(); });  // a second Start while listening does nothing
  EXPECT_TRUE(srv.Listening());
}

TEST(InProcess, CompletionMessagesResumeOnlyTheSlotThatWaits) {
  InProcessServer srv;
  LaterPlugins plugins;
  srv.Run([&] { srv.con->Engine().SetPluginHost(&plugins); });
  srv.Boot();
  // The count is read before the stray message, so a rise of one shows it is counted even when no
  // slot waits.
  int32_t finishedBefore = lark::server::ResourceCount(lark::server::kThreadsFinished);
  // A stray 1027 for a slot that waits for nothing changes only the count.
  srv.Run([&] { srv.con->HandleMessage(WM_PAGEDONE, 1, 1); });
  EXPECT_EQ(plugins.finished.load(), 0);
  EXPECT_EQ(lark::server::ResourceCount(lark::server::kThreadsFinished), finishedBefore + 1);

  auto c = Connect(srv.port);
  SendAll(c.get(), "GET /$LATER.x HTTP/1.0\r\n\r\n");
  for (int i = 0; i < 400 && plugins.calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(plugins.calls.load(), 1);
  int cid = 0;
  srv.Run([&] {
    // The slot found in kWaiting holds this request.
    for (int i = 1; i <= 16; ++i)
      if (srv.con->Engine().State(i).state == lark::server::RequestState::kWaiting) cid = i;
  });
  ASSERT_GT(cid, 0) << "the slot waits in state 4";
  // Like other slot state, busy is set on the loop thread; the 400 s that follow exceed the idle
  // limit seen in the time-out tests.
  srv.Run([&] { srv.con->Engine().Sockets().Slot(cid).busy.store(1); });
  srv.Advance(400 * 1000);  // a busy slot is never timed out
  EXPECT_FALSE(ClosedWithin(c.get(), 50));
  // The finished page is read from temp/DLL<cid>.HTM, so the file is written before the message is
  // posted; its four bytes give Content-length: 4.
  WriteFile(srv.dir / ("temp/DLL" + std::to_string(cid) + ".HTM"), "page");
  // The worker's message, posted from another thread.
  std::thread worker([&] { PostMessage(srv.loop.Handle(), WM_PAGEDONE, static_cast<uintptr_t>(cid), 1); });
  worker.join();
  std::string answer = ReadAll(c.get());
  EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\nContent-length: 4\r\n\r\npage");
  EXPECT_EQ(plugins.finished.load(), 1);
  // The duplicate finds the slot no longer waiting, so finished stays at 1.
  srv.Run([&] { srv.con->HandleMessage(WM_PAGEDONE, static_cast<uintptr_t>(cid), 1); });  // a duplicate
  EXPECT_EQ(plugins.finished.load(), 1);
  srv.Run([&] { srv.con->Engine().SetPluginHost(nullptr); });
}

TEST(InProcess, HalfClosedClientStillReceivesTheWholeReply) {
  InProcessServer srv("", "UseDefaultDoc=1\n");
  std::string doc(6 * 1024 * 1024, 'h');
  WriteFile(srv.dir / "doc.bin", doc);
  srv.httpServ->WriteString("Directories", "DefaultDoc", srv.dir / "doc.bin");
  srv.Boot();
  auto c = Connect(srv.port);
  SendAll(c.get(), "GET /none HTTP/1.0\r\n\r\n");
  ::shutdown(c.get(), SHUT_WR);
  std::string answer = ReadAll(c.get(), 10000, 1, 32768);
  // After the client's SHUT_WR the server sees its input end, yet the whole 6 MiB body still
  // arrives.
  EXPECT_EQ(Body(answer).size(), doc.size());
}

// The settings a request reads are kept between requests; a change that
// another program finished writing is seen by the next request.
TEST(InProcess, SettingsFileChangesApplyFromTheNextRequest) {
  InProcessServer srv;
  WriteFile(srv.dir / "doc.bin", "default document");
  MakeDirs(srv.dir / "pics");
  WriteFile(srv.dir / "pics/a.txt", "a");
  srv.Boot();
  ASSERT_TRUE(srv.Listening());
  // The original settings are kept so each round can append to them and the end can restore them.
  const std::string ini = ReadFile(srv.dir / "HTTPSERV.INI");
  const std::string get = "GET /none HTTP/1.0\r\nUser-Agent: probe\r\n\r\n";
  // Before any change there is no default document and no PICS alias, so both paths give 404.
  EXPECT_EQ(Exchange(srv.port, get), k404);
  EXPECT_EQ(Exchange(srv.port, "GET /pics/a.txt HTTP/1.0\r\n\r\n"), k404);
  // Two rounds with different MIME types show that every rewrite is picked up, not only the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string type = round == 0 ? "application/x-first" : "application/x-second";
    WriteFile(srv.dir / "MIME.INI", "[MimeTypes]\nbin=" + type + "\n");
    // The appended lines turn on the default document, add a PICS alias and log headers, and the
    // next request reads all three.
    WriteFile(srv.dir / "HTTPSERV.INI", ini + "UseDefaultDoc=1\nDefaultDoc=" + srv.dir / "doc.bin" +
                                            "\n[Aliases]\nPICS=" + srv.dir / "pics/" + "\n[Log]\nHeaders=1\n");
    const std::string answer = Exchange(srv.port, get);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK");
    EXPECT_NE(answer.find("Content-type: " + type + "\r\n"), std::string::npos) << answer;
    EXPECT_EQ(Body(answer), "default document");
    EXPECT_TRUE(srv.view.Logged("User-Agent: probe")) << "the header lines are shown";
    EXPECT_EQ(StatusLine(Exchange(srv.port, "GET /pics/a.txt HTTP/1.0\r\n\r\n")), "HTTP/1.0 401 Unauthorized")
        << "the alias leads to the file";
  }
  // Restoring the original text brings the 404s back, so changes apply in both directions.
  WriteFile(srv.dir / "HTTPSERV.INI", ini);
  EXPECT_EQ(Exchange(srv.port, get), k404);
  EXPECT_EQ(Exchange(srv.port, "GET /pics/a.txt HTTP/1.0\r\n\r\n"), k404);
}

// A request without a body needs no read before its close, unless its
// client sent more: bytes that follow the head, at once or while the reply
// is under way, make the close drain what else comes, so no reset cuts the
// reply.
TEST(InProcess, AClientThatSendsMoreAfterItsRequestStillReceivesTheWholeReply) {
  InProcessServer srv("", "UseDefaultDoc=1\n");
  std::string doc(6 * 1024 * 1024, 'h');
  WriteFile(srv.dir / "doc.bin", doc);
  srv.httpServ->WriteString("Directories", "DefaultDoc", srv.dir / "doc.bin");
  srv.Boot();
  // When onGoing is false, a second request arrives in the same write as the first; when it is
  // true, bytes keep coming while the reply is read.
  for (bool onGoing : {false, true}) {
    SCOPED_TRACE(onGoing);
    auto c = Connect(srv.port);
    SendAll(c.get(), onGoing ? "GET /none HTTP/1.0\r\n\r\n" : "GET /none HTTP/1.0\r\n\r\nGET /more HTTP/1.0\r\n\r\n");
    std::atomic<bool> read{false};
    // The sender stops once the reply has been read or a send fails, for instance after the
    // server's close.
    std::thread sender([&] {
      // A client that goes on sending while it reads the reply.
      while (onGoing && !read.load()) {
        // MSG_NOSIGNAL keeps a send after the server's close from raising SIGPIPE, which would
        // kill the test process.
        if (::send(c.get(), "more", 4, MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    std::string answer = ReadAll(c.get(), 10000, 1, 32768);
    // The flag is set before join, so the sender's loop ends.
    read.store(true);
    sender.join();
    EXPECT_EQ(Body(answer).size(), doc.size());
  }
}

TEST(InProcess, ExitAskedInsideThePumpRunsOnceAtTheEndOfTheEvent) {
  InProcessServer srv;
  srv.Boot();
  srv.Run([&] {
    // The hook clears itself first, so it runs on one pump only.
    srv.view.onPump = [&] {
      srv.view.onPump = nullptr;
      srv.con->ExitCommand();
      // Inside the pump, the exit is only marked pending and Stopping is set; terminations stays 0
      // until the event ends.
      EXPECT_TRUE(srv.con->ExitPending());
      EXPECT_TRUE(srv.con->Stopping());
      EXPECT_EQ(srv.view.terminations, 0);
    };
  });
  // The connection gives the loop an event; when that event ends, the pending exit runs and closes
  // this connection.
  auto c = Connect(srv.port);
  EXPECT_TRUE(ClosedWithin(c.get(), 3000)) << "the exit stopped the server";
  srv.Run([&] {
    EXPECT_TRUE(srv.con->Terminated());
    EXPECT_EQ(srv.view.terminations, 1);
    // writes counts the statistics saves; the exit made exactly one.
    EXPECT_EQ(srv.stats.writes, 1) << "the statistics are written once";
    // A second ExitCommand after termination does not terminate again.
    srv.con->ExitCommand();
    EXPECT_EQ(srv.view.terminations, 1);
  });
}

TEST(InProcess, ConsoleLogLinesCaptionsAndRows) {
  InProcessServer srv;
  srv.Boot();
  srv.Run([&] {
    auto& st = srv.con->State();
    EXPECT_EQ(st.Caption(), "Larkspire (0)");
    EXPECT_EQ(st.ServerMenu(), "Stop");
    srv.con->LogLine(0, std::string("text\0", 5));
    EXPECT_EQ(st.Log().back(), "[0,,12:34:56] text") << "a trailing NUL is dropped";
    for (int i = 0; i < 200; ++i) srv.con->ScreenLog("line " + std::to_string(i));
    EXPECT_EQ(st.Log().size(), 96u);
    EXPECT_EQ(st.Log().front(), "line 104");
    srv.con->ClearLog();
    EXPECT_TRUE(st.Log().empty());
    auto& slot = srv.con->Engine().Sockets().Slot(3);
    // percent is set on slot 3 directly; ShowSentPercent right-aligns it in four characters, so 7
    // becomes "  7%".
    slot.percent = 7;
    srv.con->ShowSentPercent(3);
    EXPECT_EQ(st.Row(3).completed, "  7%");
    slot.percent = 100;
    srv.con->ShowSentPercent(3);
    EXPECT_EQ(st.Row(3).completed, "100%");
    srv.con->ClearConnectionRow(3);
    EXPECT_EQ(st.Row(3).completed, "");
  });
  EXPECT_EQ(Exchange(srv.port, "GET /x HTTP/1.0\r\n\r\n"), k404);
  // Each log line carries the peer's address and the clock's time in its prefix.
  EXPECT_TRUE(srv.view.Logged(",127.0.0.1,12:34:56] Accept"));
  EXPECT_TRUE(srv.view.Logged(",127.0.0.1,12:34:56] Returned: 404 "));
  srv.Run([&] {
    EXPECT_EQ(srv.con->State().AcceptedCount(), 1);
    // Row 1 held this connection and is emptied once the connection ends.
    EXPECT_EQ(srv.con->State().Row(1).from, "") << "the row is emptied when the connection ends";
  });
  // The caption follows the connection count at the end of each pass.
  auto captionBecomes = [&](const std::string& caption) {
    for (int i = 0; i < 500; ++i) {
      std::string now;
      srv.Run([&] { now = srv.view.caption; });
      if (now == caption) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  {
    // While held is open the count is 1; leaving the block closes it and the count returns to 0.
    auto held = Connect(srv.port);
    EXPECT_TRUE(captionBecomes("Larkspire (1)"));
  }
  EXPECT_TRUE(captionBecomes("Larkspire (0)"));
  srv.Run([&] { srv.con->Stop(true); });
  srv.Run([&] {
    EXPECT_EQ(srv.con->State().Caption(), "Larkspire (Stopped)");
    EXPECT_EQ(srv.con->State().ServerMenu(), "Start");
    EXPECT_FALSE(srv.loop.TimerEnabled(srv.con->TimerId())) << "a stop disables the three timers";
    EXPECT_FALSE(srv.loop.TimerEnabled(srv.con->StatTimerId()));
    EXPECT_FALSE(srv.loop.TimerEnabled(srv.con->SaveStatTimerId()));
  });
}

TEST(InProcess, SocketLayerFailureAndFailedListen) {
  InProcessServer srv;
  srv.Run([&] {
    srv.con->Create({});
    EXPECT_FALSE(srv.loop.TimerEnabled(srv.con->StatTimerId())) << "the sample timer waits for Start";
    // Create alone enables the main timer; StartCommand is what turns on the sample timer.
    EXPECT_TRUE(srv.loop.TimerEnabled(srv.con->TimerId()));
  });
  // Another listener holds the port: the Start reports the bind error and
  // the console stays stopped.
  auto holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A listener on the same loopback port makes the Start's bind fail with address in use.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(srv.port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(holder, 1);
  srv.Run([&] { srv.con->StartCommand(); });
  ::close(holder);
  // The holder is closed only after the Start, so the port stays taken for the whole bind.
  EXPECT_FALSE(srv.Listening());
  EXPECT_TRUE(srv.view.Logged("[WSAEADDRINUSE] Bind failed."));
  srv.Run([&] { EXPECT_EQ(srv.con->State().Caption(), "Larkspire (Stopped)"); });
  // Texts inet_addr refuses never reach the bind; its short and hexadecimal
  // forms bind ("1.2.3" is 1.2.0.3, an address of no interface here).
  struct AddressCase {
    const char* address;
    bool listens;
  } cases[] = {{"1.2.3", false},           {"localhost", false}, {"127.0.0.1 x", false},
               {"127.0.0.256", false},     {"::1", false},       {"127.1", true},
               {"0x7f.0.0.1", true}};
  // Each case clears the log lines under the view's mutex, so Logged sees only this Start's
  // output; the Stop after it leaves the console stopped for the next case.
  for (const AddressCase& c : cases) {
    {
      std::lock_guard lock(srv.view.mutex);
      srv.view.lines.clear();
    }
    srv.httpServ->WriteString("Network", "Address", c.address);
    srv.Run([&] { srv.con->StartCommand(); });
    EXPECT_EQ(srv.Listening(), c.listens) << c.address;
    // Every address that does not listen logs address-not-available, whether it was refused as
    // text or bound to no interface.
    EXPECT_EQ(srv.view.Logged("[WSAEADDRNOTAVAIL] Bind failed."), !c.listens) << c.address;
    srv.Run([&] { srv.con->Stop(true); });
  }
}

TEST(InProcess, AConnectionClosedWhileBusyIsMarkedAbortedAndKeptUntilItsCompletion) {
  InProcessServer srv;
  LaterPlugins plugins;
  srv.Run([&] { srv.con->Engine().SetPluginHost(&plugins); });
  srv.Boot();
  auto c = Connect(srv.port);
  SendAll(c.get(), "GET /$LATER.x HTTP/1.0\r\n\r\n");
  for (int i = 0; i < 400 && plugins.calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int cid = 0;
  srv.Run([&] {
    for (int i = 1; i <= 16; ++i)
      if (srv.con->Engine().State(i).state == lark::server::RequestState::kWaiting) cid = i;
    // The slot is marked busy before the reset, so it keeps waiting instead of being freed at
    // once.
    if (cid) srv.con->Engine().Sockets().Slot(cid).busy.store(1);
  });
  ASSERT_GT(cid, 0);
  // The client's connection ends with a reset while the page is still being made.
  ResetClose(c);
  bool aborted = false;
  for (int i = 0; i < 400 && !aborted; ++i) {
    // Polled for up to 2 s until SdAbort reports 1 for the slot.
    srv.Run([&] { aborted = SdAbort(&srv.con->Engine().Sockets().Slot(cid).sd) == 1; });
    if (!aborted) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(aborted) << "the worker is told to stop";
  // connected stays true, because the slot is held until its completion comes.
  srv.Run([&] { EXPECT_TRUE(srv.con->Engine().Sockets().Slot(cid).connected) << "the slot waits for its worker"; });
  // The completion message is what lets the slot go; the loop below waits for connected to fall.
  srv.Run([&] { srv.con->HandleMessage(WM_PAGEDONE, static_cast<uintptr_t>(cid), 0); });
  bool released = false;
  for (int i = 0; i < 400 && !released; ++i) {
    srv.Run([&] { released = !srv.con->Engine().Sockets().Slot(cid).connected; });
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(released) << "released once the completion came";
  srv.Run([&] { srv.con->Engine().SetPluginHost(nullptr); });
}

// A client whose input ends while its page is made is probed with the
// reply's first bytes, one a second: one that closed its connection answers
// with a reset and the page's work is told to stop; one that only ended its
// sending side gets its whole reply, the bytes sent ahead left out of it,
// whether the server writes the head or the page file carries its own (one
// that begins otherwise cannot be sent).
TEST(InProcess, AClientWhoseInputEndedWhilePageIsMadeIsProbed) {
  // Each case states whether the client closes fully, whether the page file carries its own head,
  // the file's text and the expected reply.
  struct Case {
    const char* name;
    bool closes;
    bool ownHead;
    std::string file;
    std::string answer;  // "" for a reply head the server writes
  } cases[] = {
      {"closed", true, false, "body", ""},
      {"half-closed", false, false, "body", ""},
      {"half-closed, own head", false, true, "HTTP/1.0 200 OK\r\nX-Own: yes\r\n\r\nown", "HTTP/1.0 200 OK\r\nX-Own: yes\r\n\r\nown"},
      {"half-closed, no head", false, true, "own", "HTTP"},
  };
  InProcessServer srv;
  LaterPlugins plugins;
  srv.Run([&] { srv.con->Engine().SetPluginHost(&plugins); });
  srv.Boot();
  std::size_t seen = 0;
  // The lines "The client is gone" since the last look.
  auto gone = [&] {
    std::lock_guard lock(srv.view.mutex);
    const std::size_t all = static_cast<std::size_t>(
        std::count_if(srv.view.lines.begin(), srv.view.lines.end(),
                      [](const std::string& l) { return l.find("The client is gone") != std::string::npos; }));
    const std::size_t now = all - seen;
    seen = all;
    return now;
  };
  for (const Case& k : cases) {
    auto c = Connect(srv.port);
    // calls is read before sending, so the wait below ends on this case's call.
    const int calls = plugins.calls.load();
    SendAll(c.get(), "GET /$LATER.x HTTP/1.0\r\n\r\n");
    for (int i = 0; i < 400 && plugins.calls.load() == calls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int cid = 0;
    srv.Run([&] {
      for (int i = 1; i <= 16; ++i)
        if (srv.con->Engine().State(i).state == lark::server::RequestState::kWaiting) cid = i;
      if (cid) srv.con->Engine().Sockets().Slot(cid).busy.store(1);
    });
    ASSERT_GT(cid, 0) << k.name;
    auto& slot = srv.con->Engine().Sockets().Slot(cid);
    // reset closes the socket fully, while SHUT_WR only ends the sending side and leaves the reply
    // readable.
    if (k.closes) c.reset();
    else ::shutdown(c.get(), SHUT_WR);
    bool ended = false;
    // The probing depends on inputEnded, so the test waits until the loop has seen the client's
    // input end.
    for (int i = 0; i < 400 && !ended; ++i) {
      srv.Run([&] { ended = slot.inputEnded; });
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ended) << k.name;
    bool aborted = false;
    // Three probe periods, with 50 ms before each for an answer: a closed client answers with a
    // reset and its slot is aborted.
    for (int tick = 0; tick < 3; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // time for an answer to the probe
      srv.Advance(static_cast<int64_t>(lark::server::kProbePeriodMs));
      srv.Run([&] { aborted = SdAbort(&slot.sd) == 1; });
    }
    EXPECT_EQ(aborted, k.closes) << k.name;
    // Only the closed client logs "The client is gone", and only once.
    EXPECT_EQ(gone(), k.closes ? 1u : 0u) << k.name;
    srv.Run([&] {
      // The reply's file and directReturn are set by hand, as the page's work would set them;
      // directReturn marks a file that carries its own head.
      auto& reply = srv.con->Engine().Reply(cid);
      reply.file = srv.dir / "temp/page.txt";
      reply.directReturn = k.ownHead;
    });
    WriteFile(srv.dir / "temp/page.txt", k.file);
    srv.Run([&] { srv.con->HandleMessage(WM_PAGEDONE, static_cast<uintptr_t>(cid), 1); });
    // A closed client has nothing to read, but its completion still frees its slot, which is
    // checked after the loop.
    if (k.closes) continue;
    const std::string answer = ReadAll(c.get());
    // The probes already sent the reply's first bytes, so the reply is whole only if the rest
    // continues after them.
    if (k.answer.empty()) {
      EXPECT_EQ(StatusLine(answer), "HTTP/1.0 200 OK") << k.name << ": " << answer;
      EXPECT_NE(answer.find("Content-length: 4\r\n"), std::string::npos) << answer;
      EXPECT_EQ(Body(answer), "body") << k.name;
    } else {
      // For the file without a head, only the bytes sent ahead, "HTTP", arrive, because the file
      // does not begin with them.
      EXPECT_EQ(answer, k.answer) << k.name;
    }
  }
  bool released = false;
  // Every slot from 1 to 16 must be free, the closed client's included.
  for (int i = 0; i < 400 && !released; ++i) {
    srv.Run([&] {
      released = true;
      for (int s = 1; s <= 16; ++s) released = released && !srv.con->Engine().Sockets().Slot(s).connected;
    });
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(released) << "every slot is given back";
  EXPECT_TRUE(srv.view.Logged("The reply does not begin with the bytes sent ahead of it")) << "the file without a head";
  srv.Run([&] { srv.con->Engine().SetPluginHost(nullptr); });
}

TEST(InProcess, WithoutTheSocketLayerStartIsRefused) {
  // Built by hand rather than with InProcessServer, so socketLayerFailed can be set before the
  // console exists.
  lark::platform::ManualClock clock;
  lark::platform::EventLoop loop(&clock);
  TempDir dir;
  WriteFile(dir / "HTTPSERV.INI", "[Network]\nAddress=127.0.0.1\nPort=1\n");
  lark::platform::IniFile ini(dir / "HTTPSERV.INI"), mime(dir / "MIME.INI");
  RecordingView view;
  lark::console::Console::Options o;
  o.socketLayerFailed = true;
  o.publishMessageHandle = false;
  lark::console::Console con(loop, clock, ini, mime, view, view, o);
  con.Create({});
  EXPECT_TRUE(view.Logged("WinSock not loaded."));
  // The Start is refused: nothing listens, and there is exactly one notice, with the same text as
  // the log line.
  con.StartCommand();
  EXPECT_FALSE(con.Engine().Listening());
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_EQ(view.notices[0], "WinSock not loaded.");
}

TEST(InProcess, AnotherDocumentRootIsServedFromTheNextRequest) {
  InProcessServer srv;
  WriteFile(srv.dir / "htdocs/first.txt", "1");
  MakeDirs(srv.dir / "other");
  WriteFile(srv.dir / "other/second.txt", "2");
  srv.Boot();
  ASSERT_TRUE(srv.Listening());
  // Without the page-script engine an existing file answers 401.
  EXPECT_EQ(StatusLine(Exchange(srv.port, "GET /first.txt HTTP/1.0\r\n\r\n")), "HTTP/1.0 401 Unauthorized");
  EXPECT_EQ(Exchange(srv.port, "GET /second.txt HTTP/1.0\r\n\r\n"), k404);
  // SetHomeDir runs on the loop thread, and from the next request files are looked up under
  // other/, so first.txt gives 404 and second.txt 401.
  srv.Run([&] { srv.con->Engine().SetHomeDir(srv.dir / "other/"); });
  EXPECT_EQ(Exchange(srv.port, "GET /first.txt HTTP/1.0\r\n\r\n"), k404);
  EXPECT_EQ(StatusLine(Exchange(srv.port, "GET /second.txt HTTP/1.0\r\n\r\n")), "HTTP/1.0 401 Unauthorized");
  // The log shows the full path the request resolved to under the new root.
  EXPECT_TRUE(srv.view.Logged("Requested File " + srv.dir / "other/second.txt"));
}
