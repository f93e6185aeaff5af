// The real `lark` program, started from a temporary instance folder without
// a display: what it logs, the exact replies, files of every size, the bad
// requests, the switches, the log cycling message and the end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "http_client.h"
#include "lark_process.h"
#include "platform/control_socket.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

using namespace lark::test;

namespace {

const std::string k404 =
    "HTTP/1.0 404 Not Found\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>404 Not Found</h1>\r\n";
const std::string k401 =
    "HTTP/1.0 401 Unauthorized\r\nServer: Larkspire/3.01\r\nWWW-Authenticate: Basic realm=\"Larkspire\"\r\n"
    "Content-type: text/html\r\n\r\n<h1>401 Unauthorized</h1>\r\n";
const std::string k501 =
    "HTTP/1.0 501 Not Implemented\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n"
    "<h1>501 Not Implemented</h1>\r\n";
const std::string k502 =
    "HTTP/1.0 502 Overloaded\r\nServer: Larkspire\r\nContent-type: text/html\r\n\r\n"
    "<h1>502 Service Temporarily Overloaded</h1>\r\n";
const std::string k400 =
    "HTTP/1.0 400 Bad Request\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>400 Bad Request</h1>\r\n";

// Sends a large request on one thread while reading the answer.
std::string ExchangeWhileSending(int port, const std::string& request) {
  // Connect gives a handle that tests false when no connection was made; the marker string then
  // equals no expected reply, so the caller's EXPECT_EQ fails and prints it.
  auto c = Connect(port);
  if (!c) return "<no connection>";
  // The request goes out on its own thread because the server may answer 400 and close before
  // reading it all; sending everything first could block on full socket buffers while nobody reads
  // the reply.
  std::thread sender([&] {
    SendAll(c.get(), request);
    ::shutdown(c.get(), SHUT_WR);
  });
  // Reading starts at once on this thread, alongside the sender, so the reply is collected even
  // while request bytes are still going out.
  std::string answer = ReadAll(c.get());
  // Joined before returning so the thread, which captures `c` and `request` by reference, never
  // outlives them.
  sender.join();
  return answer;
}

// Starts `lark` with `[Network] MaxSockets` set to `slots`.
bool StartWithSlots(LarkProcess& lark, int slots) {
  // A copy of the text the constructor wrote, so `lark.ini` itself keeps its default form.
  std::string ini = lark.ini;
  // The 10-character "[Network]\n" header is replaced by itself plus a MaxSockets line, which
  // makes the setting the section's first line; for 2 slots the header becomes
  // "[Network]\nMaxSockets=2\n".
  ini.replace(ini.find("[Network]\n"), 10, "[Network]\nMaxSockets=" + std::to_string(slots) + "\n");
  WriteFile(lark.dir / "HTTPSERV.INI", ini);
  return lark.Start();
}

}  // namespace

TEST(LarkProgram, StartsListensAndAnswersTheFixedReplies) {
  LarkProcess lark;
  WriteFile(lark.dir / "htdocs/index.html", "<p>hello</p>");
  // Start waits for "Listening..."; on failure the captured output and error text are printed.
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  // The engine is loaded after the listener opens: wait for its line.
  EXPECT_TRUE(lark.WaitFor("Can't load WEAVER32.DLL!\n")) << lark.Out();
  EXPECT_NE(lark.Out().find("Starting Server\n"), std::string::npos);

  // With no engine loaded, a file that exists is still refused with 401, the same as the root
  // path.
  EXPECT_EQ(Exchange(lark.port, "GET /index.html HTTP/1.0\r\n\r\n"), k401) << "no access check admits a file";
  EXPECT_EQ(Exchange(lark.port, "GET / HTTP/1.0\r\n\r\n"), k401);
  EXPECT_EQ(Exchange(lark.port, "GET /missing.txt HTTP/1.0\r\n\r\n"), k404);
  EXPECT_EQ(Exchange(lark.port, "HEAD /missing.txt HTTP/1.0\r\n\r\n"), k404) << "HEAD gets the head and its one line";
  EXPECT_EQ(Exchange(lark.port, "PUT /index.html HTTP/1.0\r\n\r\n"), k501);
  EXPECT_EQ(Exchange(lark.port, "POST /index.html HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), k501)
      << "POST is taken for \"$\" paths only";
  EXPECT_EQ(Exchange(lark.port, "GET /$LARKDB.x HTTP/1.0\r\n\r\n"), k404) << "no plug-ins yet";
  EXPECT_EQ(Exchange(lark.port, "POST /$LARKDB.x HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc"), k404);
  EXPECT_EQ(Exchange(lark.port, "GET /&secret.htm HTTP/1.0\r\n\r\n"), k401) << "an \"&\" path without a login";
  // A request line with no version at all.
  EXPECT_EQ(Exchange(lark.port, "GET /missing.txt\r\n"), k404) << "HTTP/0.9 gets an HTTP/1.0 reply";

  // Stop sends SIGTERM and answers the exit status; -1 would mean a signal death or no end within
  // 10 s.
  EXPECT_EQ(lark.Stop(), 0);
  std::string access = ReadFile(lark.dir / "logs/ACCESS.LOG");
  // The constructor's INI has no [Log] section, so nothing enables the access log.
  EXPECT_TRUE(access.empty()) << "DoAccess is off by default";
}

TEST(LarkProgram, AddressInUseGivesTheBindErrorAndNoAddressEndsWithStatus1) {
  LarkProcess first;
  ASSERT_TRUE(first.Start());
  LarkProcess second;
  second.ini = first.ini;
  // The second instance reuses the first one's port, so its bind must fail while the first still
  // listens.
  WriteFile(second.dir / "HTTPSERV.INI",
            "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(first.port) + "\n[Directories]\nHomeDir=" +
                (second.dir / "htdocs") + "\nTempDir=" + (second.dir / "temp") + "\nMapsDir=" + (second.dir / "maps") +
                "\n");
  // Passing false returns right after the spawn, because these runs are expected to end without
  // ever listening.
  ASSERT_TRUE(second.Start({}, false));
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.Out().find("[WSAEADDRINUSE] Bind failed.\n"), std::string::npos) << second.Out();

  LarkProcess noAddress;
  // No [Network] section at all, hence no Address.
  WriteFile(noAddress.dir / "HTTPSERV.INI", "[Directories]\nHomeDir=" + (noAddress.dir / "htdocs") + "\n");
  ASSERT_TRUE(noAddress.Start({}, false));
  EXPECT_EQ(noAddress.Wait(), 1);
  EXPECT_NE(noAddress.Out().find("You must enter a network address.\n"), std::string::npos);

  LarkProcess noHome;
  // Every folder but HomeDir is given; the check on HomeDir must come before "Starting Server".
  WriteFile(noHome.dir / "HTTPSERV.INI",
            "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(noHome.port) + "\n[Directories]\nTempDir=" +
                (noHome.dir / "temp") + "\nMapsDir=" + (noHome.dir / "maps") + "\n");
  ASSERT_TRUE(noHome.Start({}, false));
  EXPECT_EQ(noHome.Wait(), 1);
  EXPECT_NE(noHome.Out().find("HomeDir is empty"), std::string::npos) << noHome.Out();
  EXPECT_EQ(noHome.Out().find("Starting Server"), std::string::npos);

  LarkProcess noTemp;
  // No TempDir key: the server ends on the directory it cannot make.
  WriteFile(noTemp.dir / "HTTPSERV.INI",
            "[Network]\nAddress=127.0.0.1\nPort=" + std::to_string(noTemp.port) + "\n[Directories]\nHomeDir=" +
                (noTemp.dir / "htdocs") + "\nMapsDir=" + (noTemp.dir / "maps") + "\n");
  ASSERT_TRUE(noTemp.Start({}, false));
  EXPECT_EQ(noTemp.Wait(), 1);
  EXPECT_NE(noTemp.Out().find("Unable to create directory\n"), std::string::npos) << noTemp.Out();
  // The first server is stopped only now; it had to keep the port bound for the second case.
  EXPECT_EQ(first.Stop(), 0);
}

TEST(LarkProgram, StartNamesEachSettingItCannotUseAsWritten) {
  // Numbers that are not numbers keep their defaults, a line without "="
  // and a missing document folder change nothing: one log line each (with
  // the line in the file as Start reads it, after the program's start added
  // ResetCount=0), and the server runs.
  LarkProcess lark;
  std::string ini = lark.ini;
  ini.replace(ini.find("[Network]\n"), 10, "[Network]\nMaxSockets=lots\nthis line is junk\n");
  // The length to replace is the 8 characters of "HomeDir=" plus the path, so exactly the old
  // value goes and the line ends where it did.
  ini.replace(ini.find("HomeDir=" + (lark.dir / "htdocs")), 8 + (lark.dir / "htdocs").size(),
              "HomeDir=" + (lark.dir / "nowhere"));
  ini += "[Log]\nLocal=yes\n";
  WriteFile(lark.dir / "HTTPSERV.INI", ini);
  WriteFile(lark.dir / "MIME.INI", "[MimeTypes]\ntxt text/plain\n");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  // The expected lines also show the defaults used in place of bad numbers: 16 for MaxSockets and
  // 1 for Local.
  for (const std::string& line : std::vector<std::string>{
           "HTTPSERV.INI line 3 is not a setting and is passed over: this line is junk\n",
           "MIME.INI line 2 is not a setting and is passed over: txt text/plain\n",
           "HTTPSERV.INI line 2: [Network] MaxSockets=lots is not a number: 16 is used instead.\n",
           "HTTPSERV.INI line 13: [Log] Local=yes is not a number: 1 is used instead.\n",
           "The document folder " + (lark.dir / "nowhere") + "/ ([Directories] HomeDir) does not exist.\n",
       })
    EXPECT_NE(lark.Out().find(line), std::string::npos) << line << lark.Out();
  EXPECT_EQ(lark.Stop(), 0);

  // A name is no address: the bind fails as it does for an address of no
  // interface, after the port's line.
  LarkProcess named;
  WriteFile(named.dir / "HTTPSERV.INI",
            "[Network]\nAddress=localhost\nPort=18x84\n[Directories]\nHomeDir=" + (named.dir / "htdocs") +
                "\nTempDir=" + (named.dir / "temp") + "\nMapsDir=" + (named.dir / "maps") + "\n");
  ASSERT_TRUE(named.Start({}, false));
  EXPECT_EQ(named.Wait(), 1);
  // Both lines are searched as one string, so the port's line must come directly before "Starting
  // Server".
  EXPECT_NE(named.Out().find("HTTPSERV.INI line 3: [Network] Port=18x84 is not a number: 80 is used instead.\n"
                             "Starting Server\n"),
            std::string::npos)
      << named.Out();
  EXPECT_NE(named.Out().find("[WSAEADDRNOTAVAIL] Bind failed.\n"), std::string::npos) << named.Out();
  // The failed bind must end the run before it listens.
  EXPECT_EQ(named.Out().find("Listening..."), std::string::npos) << named.Out();

  // A temp or maps folder that cannot be made is named in the box.
  for (const char* key : {"TempDir", "MapsDir"}) {
    LarkProcess blocked;
    // A plain file named "file" makes "file/sub" impossible to create; the error text "Not a
    // directory" is that failure's standard message.
    WriteFile(blocked.dir / "file", "");
    std::string text = blocked.ini;
    const size_t at = text.find(std::string(key) + "=");
    // Only the key's value, up to the end of its line, is replaced; the other keys stay as the
    // constructor wrote them.
    text.replace(at, text.find('\n', at) - at, std::string(key) + "=" + (blocked.dir / "file/sub"));
    WriteFile(blocked.dir / "HTTPSERV.INI", text);
    ASSERT_TRUE(blocked.Start({}, false));
    EXPECT_EQ(blocked.Wait(), 1) << key;
    // The message names the folder with a trailing slash added to the configured value.
    const std::string box = "Unable to create directory " + (blocked.dir / "file/sub/") + " (Not a directory)";
    EXPECT_NE(blocked.Out().find(box + "\n"), std::string::npos) << blocked.Out();
    // The same text goes to standard error as well, prefixed with "lark: ".
    EXPECT_NE(blocked.Err().find("lark: " + box + "\n"), std::string::npos) << blocked.Err();
    EXPECT_EQ(blocked.Out().find("Starting Server"), std::string::npos) << blocked.Out();
  }
}

TEST(LarkProgram, AnUnknownKeyAndAPortNoListenerTakesAreNamedWithTheirLines) {
  // A misspelt key is read by nothing: its line says so, and the server
  // runs on. A Port out of range is named before the socket layer's text.
  // The lines are those of the file as Start reads it, after the program's
  // start added ResetCount=0 to [Network].
  LarkProcess lark;
  std::string ini = lark.ini;
  ini.replace(ini.find("[Network]\n"), 10, "[Network]\nProt=22082\n");
  ini.insert(ini.find("[Directories]\n") + 14, "DataFolder=/srv/data/\n");
  WriteFile(lark.dir / "HTTPSERV.INI", ini);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  for (const char* line : {"HTTPSERV.INI line 2: [Network] Prot=22082 is not a setting the server knows and is "
                           "passed over.\n",
                           "HTTPSERV.INI line 7: [Directories] DataFolder=/srv/data/ is not a setting the server "
                           "knows and is passed over.\n"})
    EXPECT_NE(lark.Out().find(line), std::string::npos) << line << lark.Out();
  EXPECT_EQ(lark.Stop(), 0);

  for (const char* port : {"99999", "0", "-1"}) {
    LarkProcess bad;
    std::string text = bad.ini;
    const std::size_t at = text.find("Port=");
    // Only Port's value is replaced, so the line keeps its place in the file.
    text.replace(at, text.find('\n', at) - at, std::string("Port=") + port);
    WriteFile(bad.dir / "HTTPSERV.INI", text);
    ASSERT_TRUE(bad.Start({}, false));
    EXPECT_EQ(bad.Wait(), 1) << port;
    EXPECT_NE(bad.Out().find("HTTPSERV.INI line 3: [Network] Port=" + std::string(port) +
                             " is not a port from 1 to 65535: the server cannot listen on it.\nStarting Server\n"),
              std::string::npos)
        << bad.Out();
    EXPECT_EQ(bad.Out().find("Listening..."), std::string::npos) << bad.Out();
  }
}

TEST(LarkProgram, AnArgumentItDoesNotTakePrintsTheUsageAndWritesNothing) {
  LarkProcess lark;
  // With both INI files gone, the check below also proves that a bad argument ends the run before
  // either file is read or written again.
  std::filesystem::remove(lark.dir / "HTTPSERV.INI");
  std::filesystem::remove(lark.dir / "MIME.INI");
  struct Case {
    std::vector<std::string> args;
    // The text standard error must begin with.
    std::string first;
  } cases[] = {{{"--help"}, "Usage: lark [-M] [-R]\n"},
               {{"-M", "-x"}, "lark: unknown argument \"-x\"\nUsage: lark [-M] [-R]\n"},
               {{"start"}, "lark: unknown argument \"start\"\nUsage: lark [-M] [-R]\n"},
               {{"-"}, "lark: unknown argument \"-\"\nUsage: lark [-M] [-R]\n"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(lark.Start(c.args, false));
    EXPECT_EQ(lark.Wait(), 2) << c.first;
    // rfind(text, 0) == 0 is a starts-with test.
    EXPECT_EQ(lark.Err().rfind(c.first, 0), 0u) << lark.Err();
    EXPECT_EQ(lark.Out(), "");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(lark.dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the folder the constructor made and the two capture files the spawn opens may exist: no
    // INI file, logs, temp or maps folder.
    EXPECT_EQ(names, (std::vector<std::string>{"htdocs", "stderr.txt", "stdout.txt"})) << c.first;
  }
}

TEST(LarkProgram, DefaultDocumentOfEverySizeArrivesWhole) {
  // The extra text lands at the end of the constructor's [Directories] section.
  LarkProcess lark("UseDefaultDoc=1\n");
  std::string doc = lark.dir / "doc.bin";
  // DefaultDoc joins [Directories] before the new [Log] section; its ".bin" name maps to
  // application/octet-stream through the constructor's MIME.INI.
  WriteFile(lark.dir / "HTTPSERV.INI", lark.ini + "DefaultDoc=" + doc + "\n[Log]\nDoAccess=1\n");
  // The document exists, empty, before the server starts.
  WriteFile(doc, "");
  ASSERT_TRUE(lark.Start());
  // The sizes sit on each side of 16 KiB and 64 KiB, plus 0, 1 and 5 MiB.
  for (size_t size : {size_t(0), size_t(1), size_t(16384), size_t(16385), size_t(65536), size_t(65537),
                      size_t(5 * 1024 * 1024)}) {
    std::string content(size, '\0');
    // A position-dependent pattern, NUL bytes included, so a dropped, repeated or reordered block
    // changes the result.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) ^ (i >> 11));
    WriteFile(doc, content);
    std::string head = "HTTP/1.0 200 OK\r\nServer: Larkspire/3.01\r\nContent-type: application/octet-stream\r\n"
                       "Content-length: " + std::to_string(size) + "\r\n\r\n";
    // Any path that is not found is answered with the default document.
    std::string fast = Exchange(lark.port, "GET /no/such/file HTTP/1.0\r\n\r\n");
    // The sizes are compared first so that a short reply shows its length.
    EXPECT_EQ(fast.size(), head.size() + size) << size;
    // EXPECT_TRUE on == keeps a failure from printing megabytes of data.
    EXPECT_TRUE(fast == head + content) << "fast reader, size " << size;
    std::string slow = Exchange(lark.port, "GET /no/such/file HTTP/1.0\r\n\r\n", 1, 16384);
    EXPECT_TRUE(slow == head + content) << "slow reader, size " << size;
    // HEAD gets the same head, full Content-length included, and no body.
    EXPECT_EQ(Exchange(lark.port, "HEAD /nothing HTTP/1.0\r\n\r\n"), head) << "HEAD: the head alone";
  }
  // The lines of a pass are written when it ends, not at the stop.
  std::regex line(R"(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d\] "GET /no/such/file HTTP/1\.0" 200 5242880\r\n)");
  std::string access;
  // The log line is polled for up to 200 × 10 ms, since it is written after the reply.
  for (int i = 0; i < 200; ++i) {
    access = ReadFile(lark.dir / "logs/ACCESS.LOG");
    if (std::regex_search(access, line)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Only the last 400 characters are printed on failure.
  EXPECT_TRUE(std::regex_search(access, line)) << access.substr(access.size() > 400 ? access.size() - 400 : 0);
  EXPECT_EQ(lark.Stop(), 0);
}

TEST(LarkProgram, TraversalAndBadRequestsNeverReachTheFile) {
  // With no default document, a missing path gives 404, so a climb out of the root looks like any
  // missing file.
  LarkProcess lark("UseDefaultDoc=0\n");
  WriteFile(lark.dir / "htdocs/ok.txt", "ok");
  ASSERT_TRUE(lark.Start());
  // Plain, percent-encoded, double-encoded, backslash and nested forms of "..".
  for (const char* path : {"/../HTTPSERV.INI", "/%2e%2e/HTTPSERV.INI", "/..%5cHTTPSERV.INI", "/%252e%252e/HTTPSERV.INI",
                           "/%%32%65%%32%65/HTTPSERV.INI", "/a/../../HTTPSERV.INI", "/..\\HTTPSERV.INI"}) {
    std::string answer = Exchange(lark.port, std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer, k404) << path;
  }
  for (const std::string& req :
       {std::string("GET /ok%01.txt HTTP/1.0\r\n\r\n"), std::string("GET /ok%7f.txt HTTP/1.0\r\n\r\n"),
        std::string("GET /ok.txt%0d%0aX: y HTTP/1.0\r\n\r\n"), std::string("GET /ok\0.txt HTTP/1.0\r\n\r\n", sizeof("GET /ok\0.txt HTTP/1.0\r\n\r\n") - 1),
        std::string("GET /ok\r.txt HTTP/1.0\r\n\r\n"), "GET /" + std::string(300, 'a') + " HTTP/1.0\r\n\r\n"}) {
    // Control bytes, DEL, an encoded CR LF, a raw CR and a 300-character path are each refused
    // with 400.
    EXPECT_EQ(Exchange(lark.port, req), k400) << req.substr(0, 30);
  }
  // %00 is not decoded, so the name does not match ok.txt and the answer is 404.
  EXPECT_EQ(Exchange(lark.port, "GET /ok%00.txt HTTP/1.0\r\n\r\n"), k404) << "%00 stays three characters";
  // A single header line of 1 MiB.
  EXPECT_EQ(ExchangeWhileSending(lark.port, "GET /ok.txt HTTP/1.0\r\nX-Big: " + std::string(1 << 20, 'x') + "\r\n\r\n"),
            k400) << "a head over 64 KiB";
  std::string many = "GET /ok.txt HTTP/1.0\r\n";
  // 100000 lines of 6 bytes: about 600 000 bytes of head.
  for (int i = 0; i < 100000; ++i) many += "A: b\r\n";
  EXPECT_EQ(ExchangeWhileSending(lark.port, many + "\r\n"), k400) << "100 000 header lines";
  // The connection-level refusals above leave the listener serving.
  EXPECT_EQ(Exchange(lark.port, "GET /ok.txt HTTP/1.0\r\n\r\n"), k401) << "the server goes on serving";
  // A query part is no part of the file name (the file is found; no access
  // check admits it here).
  EXPECT_EQ(Exchange(lark.port, "GET /ok.txt?v=2 HTTP/1.0\r\n\r\n"), k401);
  // A ".." climb inside the query still resolves ok.txt.
  EXPECT_EQ(Exchange(lark.port, "GET /ok.txt?../../HTTPSERV.INI HTTP/1.0\r\n\r\n"), k401);
  EXPECT_EQ(Exchange(lark.port, "GET /nothere.txt?ok.txt HTTP/1.0\r\n\r\n"), k404);
  EXPECT_EQ(lark.Stop(), 0);
}

TEST(LarkProgram, MaxSocketsRefusesWithTheFive502Lines) {
  LarkProcess lark;
  // With 2 slots, one address may hold only 1, so a single address could not fill both.
  ASSERT_TRUE(StartWithSlots(lark, 2));
  // Two addresses fill both slots.
  auto idle1 = Connect(lark.port, "127.0.0.2");
  auto idle2 = Connect(lark.port, "127.0.0.3");
  ASSERT_TRUE(idle1 && idle2);
  // The on-screen line starting "[2," shows that the server counted the second connection.
  ASSERT_TRUE(lark.WaitFor("[2,127.0.0."));
  EXPECT_EQ(Exchange(lark.port, "GET / HTTP/1.0\r\n\r\n"), k502);
  // The on-screen log is written once the pass that answered is over.
  EXPECT_TRUE(lark.WaitFor("502 Overloaded"));
  // Closing both frees the slots; the server notices this on its own schedule.
  idle1.reset();
  idle2.reset();
  std::string answer;
  // Up to 100 tries, 20 ms apart, until a free slot gives the ordinary 404.
  for (int i = 0; i < 100 && answer != k404; ++i) {
    answer = Exchange(lark.port, "GET /missing HTTP/1.0\r\n\r\n");
    if (answer != k404) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answer, k404) << "served again once the idle connections closed";
  EXPECT_EQ(lark.Stop(), 0);
}

// One address holds at most max(8, MaxSockets div 8) slots, and never more
// than half of them: with 255 slots three addresses can no longer fill the
// server, and one address never fills a small one.
TEST(LarkProgram, OneAddressHoldsAnEighthOfTheSlotsAtLeastEightAndAtMostHalf) {
  struct Case {
    int maxSockets;
    int perAddress;
  } cases[] = {{2, 1}, {8, 4}, {24, 8}, {255, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxSockets);
    LarkProcess lark;
    ASSERT_TRUE(StartWithSlots(lark, c.maxSockets));
    std::vector<lark::platform::UniqueFd> idle;
    for (int i = 0; i < c.perAddress; ++i) {
      idle.push_back(Connect(lark.port, "127.0.0.2"));
      ASSERT_TRUE(idle.back());
      ASSERT_TRUE(lark.WaitFor("[" + std::to_string(i + 1) + ",127.0.0.2,")) << lark.Out();
    }
    // ExchangeFrom sends from the given source address; one more from the full address is over its
    // share.
    EXPECT_EQ(ExchangeFrom("127.0.0.2", lark.port, "GET /missing HTTP/1.0\r\n\r\n"), k502)
        << "one more connection from the same address";
    EXPECT_EQ(ExchangeFrom("127.0.0.3", lark.port, "GET /missing HTTP/1.0\r\n\r\n"), k404)
        << "another address is served";
    // Clearing the vector closes every idle connection.
    idle.clear();
    std::string answer;
    for (int i = 0; i < 100 && answer != k404; ++i) {
      answer = ExchangeFrom("127.0.0.2", lark.port, "GET /missing HTTP/1.0\r\n\r\n");
      if (answer != k404) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(answer, k404) << "served again once its connections closed";
    EXPECT_EQ(lark.Stop(), 0);
  }
}

TEST(LarkProgram, ResetCountFollowsTheRestartSwitch) {
  LarkProcess lark;
  auto resetCount = [&] {
    lark::platform::IniFile ini(lark.dir / "HTTPSERV.INI");
    // -1 is what the read answers when the key is missing.
    return ini.ReadInteger("Network", "ResetCount", -1);
  };
  struct Step {
    std::vector<std::string> args;
    int expected;
  } steps[] = {{{}, 0}, {{"-M", "-R"}, 1}, {{"/m", "-r"}, 2}, {{}, 0}, {{"-Rx"}, 1}};
  for (const Step& s : steps) {
    ASSERT_TRUE(lark.Start(s.args)) << lark.Out();
    EXPECT_EQ(resetCount(), s.expected);
    EXPECT_EQ(lark.Stop(), 0);
  }
}

TEST(LarkProgram, MonitoredModeEndsAFatalErrorWithStatus0) {
  LarkProcess lark;
  ASSERT_TRUE(lark.Start({"-M"}));
  // The signal comes from outside; in -M mode the process still ends with status 0 and names the
  // signal on standard error.
  EXPECT_EQ(lark.Stop(SIGSEGV), 0) << "a crash in monitored mode ends with status 0";
  EXPECT_NE(lark.Err().find("Monitored mode: fatal signal SIGSEGV"), std::string::npos) << lark.Err();
}

TEST(LarkProgram, Message2024CyclesTheLogsAndSigtermClosesThem) {
  LarkProcess lark;
  WriteFile(lark.dir / "HTTPSERV.INI", lark.ini + "[Log]\nDoAccess=1\nDoReferer=1\nDoBrowser=1\n");
  ASSERT_TRUE(lark.Start());
  EXPECT_EQ(Exchange(lark.port, "GET /a HTTP/1.0\r\nReferer: http://r/\r\nUser-Agent: t1\r\n\r\n"), k404);
  lark::platform::RegistryKey key;
  // The value holds the path of the running server's control socket.
  auto socketPath = key.Read(lark::platform::kMessageHandleValue);
  ASSERT_TRUE(socketPath && !socketPath->empty());
  // Message 2024 makes the server rename its open logs with a date and start fresh ones.
  ASSERT_TRUE(lark::platform::SendControlMessage(*socketPath, 2024));
  std::string logs = lark.dir / "logs";
  // Answers the first file in logs whose name begins with the prefix, or an empty string.
  auto dated = [&](const std::string& prefix) {
    for (const auto& e : std::filesystem::directory_iterator(logs))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
    return std::string();
  };
  // Polls up to 500 × 10 ms for the renamed browser log.
  for (int i = 0; i < 500 && dated("Browser-").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string access = dated("Access-");
  ASSERT_FALSE(access.empty());
  // The dated name has two six-digit groups.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(access).filename().string(), std::regex(R"(Access-\d{6}-\d{6}\.log)")));
  // A 404 is logged with 0 bytes.
  EXPECT_NE(ReadFile(access).find("\"GET /a HTTP/1.0\" 404 0\r\n"), std::string::npos);
  // The referrer line ends with the requested path without its leading slash.
  EXPECT_NE(ReadFile(dated("Referer-")).find(" http://r/ -> a\r\n"), std::string::npos);
  EXPECT_NE(ReadFile(dated("Browser-")).find(" t1\r\n"), std::string::npos);
  EXPECT_EQ(Exchange(lark.port, "GET /b HTTP/1.0\r\n\r\n"), k404);
  EXPECT_EQ(lark.Stop(SIGTERM), 0);
  // After SIGTERM the fresh log holds only the request made after the cycle.
  std::string fresh = ReadFile(logs + "/ACCESS.LOG");
  EXPECT_NE(fresh.find("\"GET /b HTTP/1.0\" 404 0\r\n"), std::string::npos);
  EXPECT_EQ(fresh.find("GET /a"), std::string::npos) << "new lines go to the fresh file";
  // Removing the value is part of a clean end.
  EXPECT_FALSE(key.Read(lark::platform::kMessageHandleValue).has_value()) << "MessageHandle removed at exit";
}

// The logs hold every visitor's address and URL: the folder the server
// makes and the files it writes are its user's alone, older files too.
TEST(LarkProgram, TheLogsArePrivateToTheServersUser) {
  LarkProcess lark;
  WriteFile(lark.dir / "HTTPSERV.INI", lark.ini + "[Log]\nDoAccess=1\nDoReferer=1\nDoBrowser=1\n");
  const std::string logs = lark.dir / "logs";
  auto mode = [](const std::string& path) {
    struct stat st{};
    // Mode bits only, with the file type masked off; a failed stat gives 07777, which matches no
    // expected mode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777u;
  };
  // A umask of 022 would give 0755 folders and 0644 files, so 0700 and 0600 below can only come
  // from the server setting them itself. The spawn inherits the umask in force at that moment; it
  // is restored right after.
  const mode_t saved = ::umask(022);
  const bool started = lark.Start();
  ::umask(saved);
  ASSERT_TRUE(started) << lark.Out() << lark.Err();
  EXPECT_EQ(Exchange(lark.port, "GET /a HTTP/1.0\r\nReferer: http://r/\r\nUser-Agent: t1\r\n\r\n"), k404);
  EXPECT_EQ(lark.Stop(SIGTERM), 0);
  EXPECT_EQ(mode(logs), 0700u);
  for (const char* name : {"ACCESS.LOG", "REFERER.LOG", "BROWSER.LOG"}) {
    EXPECT_EQ(mode(logs + "/" + name), 0600u) << name;
    // The modes are loosened so the restart below must tighten files it finds already there.
    ASSERT_EQ(::chmod((logs + "/" + name).c_str(), 0644), 0);
  }
  ASSERT_TRUE(lark.Start());
  EXPECT_EQ(lark.Stop(SIGTERM), 0);
  for (const char* name : {"ACCESS.LOG", "REFERER.LOG", "BROWSER.LOG"})
    EXPECT_EQ(mode(logs + "/" + name), 0600u) << name << ", as an earlier server left it";
}

// The per-user MessageHandle names the server that started last; a server
// that ends removes it only while it still names that server's own socket.
TEST(LarkProgram, OnlyTheServerThatWroteMessageHandleRemovesIt) {
  lark::platform::RegistryKey key;
  LarkProcess first;
  ASSERT_TRUE(first.Start());
  const auto firstHandle = key.Read(lark::platform::kMessageHandleValue);
  ASSERT_TRUE(firstHandle && !firstHandle->empty());
  LarkProcess second;
  ASSERT_TRUE(second.Start());
  const auto secondHandle = key.Read(lark::platform::kMessageHandleValue);
  // The second start overwrites the value with its own socket's path.
  ASSERT_TRUE(secondHandle && *secondHandle != *firstHandle);
  EXPECT_EQ(first.Stop(), 0);
  // Stopping the first leaves the second server's value in place.
  EXPECT_EQ(key.Read(lark::platform::kMessageHandleValue), secondHandle) << "the first ends: the second's stays";
  EXPECT_TRUE(lark::platform::SendControlMessage(*secondHandle, 2024)) << "larkmsg still reaches the second";
  EXPECT_EQ(second.Stop(), 0);
  EXPECT_FALSE(key.Read(lark::platform::kMessageHandleValue).has_value()) << "the second removes its own";
}

TEST(LarkProgram, WithAPageScriptEngineTheAccessCheckAndLoginsDecide) {
  LarkProcess lark;
  WriteFile(lark.dir / "HTTPSERV.INI", lark.ini + "[Log]\nDoAccess=1\n");
  // FAKE_WEAVER is copied in under the name the server loads as its engine.
  std::filesystem::copy_file(FAKE_WEAVER, lark.dir / "weaver32.so");
  MakeDirs(lark.dir / "htdocs/Public");
  MakeDirs(lark.dir / "htdocs/private");
  WriteFile(lark.dir / "htdocs/Public/a.txt", "public text");
  WriteFile(lark.dir / "htdocs/private/b.txt", "private text");
  ::setenv("FAKE_WEAVER_LOG", (lark.dir / "weaver.log").c_str(), 1);
  ASSERT_TRUE(lark.Start());
  ::unsetenv("FAKE_WEAVER_LOG");
  EXPECT_EQ(lark.Out().find("Can't load WEAVER32.DLL!"), std::string::npos);
  // Refused before any login: a request line over 255 bytes, an unknown
  // method, an "&" path without credentials.
  EXPECT_EQ(Exchange(lark.port, "GET /" + std::string(300, 'a') + " HTTP/1.0\r\n\r\n"), k400);
  EXPECT_EQ(Exchange(lark.port, "PUT / HTTP/1.0\r\n\r\n"), k501);
  EXPECT_EQ(Exchange(lark.port, "GET /&x.txt HTTP/1.0\r\n\r\n"), k401);
  // The request's case differs from the names on disk ("Public", "a.txt"), yet the file is served.
  EXPECT_EQ(Exchange(lark.port, "GET /public/A.TXT HTTP/1.0\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nServer: Larkspire/3.01\r\nContent-type: text/plain\r\nContent-length: 11\r\n\r\n"
            "public text");
  EXPECT_EQ(Exchange(lark.port, "GET /private/b.txt HTTP/1.0\r\n\r\n"), k401);
  // QUxJQ0U6c2VjcmV0 is alice:secret, Qk9COnNlY3JldA== is BOB:secret.
  EXPECT_EQ(StatusLine(Exchange(lark.port, "GET /&x.txt HTTP/1.0\r\nAuthorization: Basic QUxJQ0U6c2VjcmV0\r\n\r\n")),
            "HTTP/1.0 404 Not Found") << "an \"&\" path with a valid login is resolved";
  EXPECT_EQ(Exchange(lark.port, "GET /&x.txt HTTP/1.0\r\nAuthorization: Basic Qk9COnNlY3JldA==\r\n\r\n"), k401)
      << "a refused login is dropped";
  EXPECT_EQ(lark.Stop(), 0);
  std::string calls = ReadFile(lark.dir / "weaver.log");
  // The expected SECURITYCHECK folder is the upper-cased path of htdocs/PUBLIC/.
  std::string home = lark.dir / "htdocs/PUBLIC/";
  for (char& c : home) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(calls.find("ADDALIAS Larkspire PATH:" + lark.dir.path() + "/Data/\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("ADDALIAS LarkDB PATH:" + lark.dir.path() + "/LarkDB/\n"), std::string::npos);
  EXPECT_NE(calls.find("SECURITYCHECK SERVER " + home + "\n"), std::string::npos) << calls;
  // Every line in the logs' form; a request line that was never parsed has
  // neither method, path nor version. 127.0.0.1 came with a valid login
  // before the last request: the realm store turns the request without one
  // into a 401 to HEAD.
  const std::string access =
      std::regex_replace(ReadFile(lark.dir / "logs/ACCESS.LOG"), std::regex(R"(\[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d\])"), "[T]");
  // Lines appear in request order; the 400 line has neither method nor path nor version, and the
  // 501 line carries no method.
  EXPECT_EQ(access,
            "127.0.0.1 - - [T] \" / \" 400 0\r\n"
            "127.0.0.1 - - [T] \" / HTTP/1.0\" 501 0\r\n"
            "127.0.0.1 - - [T] \"GET /&x.txt HTTP/1.0\" 401 0\r\n"
            "127.0.0.1 - - [T] \"GET /public/A.TXT HTTP/1.0\" 200 11\r\n"
            "127.0.0.1 - - [T] \"GET /private/b.txt HTTP/1.0\" 401 0\r\n"
            "127.0.0.1 - ALICE [T] \"GET /&x.txt HTTP/1.0\" 404 0\r\n"
            "127.0.0.1 - - [T] \"HEAD /&x.txt HTTP/1.0\" 401 0\r\n");
}

// The document root and the alias folders stay open between requests, yet a
// folder replaced under the same name, or an alias that names another
// folder, decides the very next request.
TEST(LarkProgram, TheRootAndAliasFoldersFollowTheirNamesAtTheNextRequest) {
  LarkProcess lark;
  std::filesystem::copy_file(FAKE_WEAVER, lark.dir / "weaver32.so");
  // Makes <folder>/public/page.txt holding the given text.
  auto site = [&](const std::string& folder, const std::string& text) {
    MakeDirs(lark.dir / (folder + "/public"));
    WriteFile(lark.dir / (folder + "/public/page.txt"), text);
  };
  site("htdocs", "first site");
  site("next", "second site");
  site("docs1", "first docs");
  site("docs2", "second docs");
  site("docs3", "third docs");
  // DOCS starts out naming docs1.
  WriteFile(lark.dir / "HTTPSERV.INI", lark.ini + "[Aliases]\nDOCS=" + (lark.dir / "docs1/") + "\n");
  ASSERT_TRUE(lark.Start());
  auto page = [&](const std::string& path) { return Body(Exchange(lark.port, "GET " + path + " HTTP/1.0\r\n\r\n")); };
  auto rename = [&](const char* from, const char* to) {
    return ::rename((lark.dir / from).c_str(), (lark.dir / to).c_str()) == 0;
  };
  EXPECT_EQ(page("/public/page.txt"), "first site");
  EXPECT_EQ(page("/docs/public/page.txt"), "first docs");
  // A new site renamed into place.
  ASSERT_TRUE(rename("htdocs", "old-site") && rename("next", "htdocs"));
  EXPECT_EQ(page("/public/page.txt"), "second site");
  // The alias changed by another program, then its folder replaced.
  lark::platform::IniFile ini(lark.dir / "HTTPSERV.INI");
  ASSERT_TRUE(ini.WriteString("Aliases", "DOCS", lark.dir / "docs2/"));
  EXPECT_EQ(page("/docs/public/page.txt"), "second docs");
  // docs3 takes the name docs2, which the alias still names.
  ASSERT_TRUE(rename("docs2", "old-docs") && rename("docs3", "docs2"));
  EXPECT_EQ(page("/docs/public/page.txt"), "third docs");
  // The root's earlier swap still holds after the alias changes.
  EXPECT_EQ(page("/public/page.txt"), "second site");
  EXPECT_EQ(lark.Stop(), 0);
}

TEST(LarkProgram, AClientStillSendingItsBodyReceivesTheWholeReply) {
  // The reply comes before the body is read while the client goes on
  // sending: the server drains instead of closing with input unread.
  LarkProcess lark;
  ASSERT_TRUE(lark.Start());
  for (int round = 0; round < 5; ++round) {
    lark::platform::UniqueFd c = Connect(lark.port);
    ASSERT_TRUE(c);
    // The declared length is 4 000 000 bytes, but at most 40 × 16384 = 655 360 bytes follow.
    ASSERT_TRUE(SendAll(c.get(), "POST /static.htm HTTP/1.0\r\nContent-Length: 4000000\r\n\r\n"));
    std::string chunk(16384, 'b');
    std::thread sender([&] {
      for (int i = 0; i < 40; ++i)
        if (::send(c.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    });
    // The pause lets the server reply while the body is still arriving.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string answer = ReadAll(c.get(), 5000);
    sender.join();
    // POST to a path without "$" is answered 501.
    EXPECT_EQ(StatusLine(answer), "HTTP/1.0 501 Not Implemented") << "round " << round;
    EXPECT_NE(answer.find("<h1>501 Not Implemented</h1>"), std::string::npos);
  }
  EXPECT_EQ(lark.Stop(), 0);
}
