// The reply head, byte for byte.
#include "engine/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace lark::server;

namespace {

// Method 1 is the plain request and 2 the HEAD request, as the messages below say; the MIME lookup
// knows only the key "TXT", and every file size is 5368709120, more than 32 bits hold.
HeadInput Input(uint8_t method = 1, std::span<const std::string> added = {}) {
  HeadInput in;
  in.method = method;
  in.addedLines = added;
  in.mimeType = [](std::string_view key) -> std::optional<std::string> {
    if (key == "TXT") return std::string("text/plain");
    return std::nullopt;
  };
  in.fileSize = [](const std::string&) -> std::optional<int64_t> { return 5368709120LL; };
  return in;
}

// Only status and file are set, so each head depends on the status and the extension alone.
std::string Head(int32_t status, const std::string& file = "/d/x.txt", uint8_t method = 1) {
  ReplyRec r;
  r.status = status;
  r.file = file;
  return ComposeReplyHead(r, Input(method));
}

}  // namespace

// Error statuses carry a small HTML body and 401 adds the Basic challenge; an unknown status like
// 999 gets an empty reason in both places; 200 has no body but carries the type and the 64-bit
// length.
TEST(ReplyHead, ExactTexts) {
  EXPECT_EQ(Head(404), "HTTP/1.0 404 Not Found\r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n"
                       "<h1>404 Not Found</h1>\r\n");
  EXPECT_EQ(Head(401),
            "HTTP/1.0 401 Unauthorized\r\nServer: Larkspire/3.01\r\nWWW-Authenticate: Basic realm=\"Larkspire\"\r\n"
            "Content-type: text/html\r\n\r\n<h1>401 Unauthorized</h1>\r\n");
  EXPECT_EQ(Head(999), "HTTP/1.0 999 \r\nServer: Larkspire/3.01\r\nContent-type: text/html\r\n\r\n<h1>999 </h1>\r\n");
  EXPECT_EQ(Head(200), "HTTP/1.0 200 OK\r\nServer: Larkspire/3.01\r\nContent-type: text/plain\r\n"
                       "Content-length: 5368709120\r\n\r\n");
}

// A 500 answer to a request that reached a plug-in may follow a change it
// stored (its page could not be written): the body says so, and only there.
TEST(ReplyHead, APluginRequestsInternalErrorSaysAChangeMayHaveBeenStored) {
  // The note appears only for 500 together with a plug-in call; 500 alone and 503 with a plug-in
  // both leave it out.
  for (const auto& [status, plugin, noted] :
       {std::tuple{500, true, true}, std::tuple{500, false, false}, std::tuple{503, true, false}}) {
    ReplyRec r;
    r.status = status;
    HeadInput in = Input();
    in.pluginCalled = plugin;
    const std::string head = ComposeReplyHead(r, in);
    EXPECT_EQ(head.find("may have been stored") != std::string::npos, noted) << status << " " << plugin;
  }
}

// ".htm" and ".html" map to text/html in any case without the MIME table; other or missing
// extensions are unknown, a dot in a folder name does not count, and mimeExt "txt" is looked up as
// "TXT" in place of the file's own extension.
TEST(ReplyHead, ContentTypeByExtensionMimeIniOrOverride) {
  struct Case {
    const char* file;
    const char* mimeExt;
    const char* type;
  } cases[] = {
      {"/d/x.htm", "", "text/html"},      {"/d/x.HTML", "", "text/html"},
      {"/d/x.gif", "", "application/unknown"}, {"/d/noext", "", "application/unknown"},
      {"/d.txt/noext", "", "application/unknown"}, {"/d/x.gif", "txt", "text/plain"},
  };
  for (const Case& c : cases) {
    ReplyRec r;
    r.status = 200;
    r.file = c.file;
    r.mimeExt = c.mimeExt;
    std::string h = ComposeReplyHead(r, Input());
    EXPECT_NE(h.find(std::string("\r\nContent-type: ") + c.type + "\r\n"), std::string::npos) << c.file;
  }
}

// The override is written back into r.status; 24 is the length of "HTTP/1.0 403 Forbidden\r\n".
TEST(ReplyHead, OverrideDirectReturnAndHead) {
  ReplyRec r;
  r.status = 200;
  r.statusOverride = 403;
  EXPECT_EQ(ComposeReplyHead(r, Input()).substr(0, 24), "HTTP/1.0 403 Forbidden\r\n");
  EXPECT_EQ(r.status, 403);

  ReplyRec d;
  d.status = 200;
  d.directReturn = true;
  d.file = "/d/x.txt";
  EXPECT_EQ(ComposeReplyHead(d, Input(1)), "") << "the file carries its own head";
  // Status is set again before each call, since composing a head can write r.status.
  d.status = 200;
  EXPECT_EQ(ComposeReplyHead(d, Input(2)).substr(0, 17), "HTTP/1.0 200 OK\r\n") << "HEAD gets the server's head";
  d.status = 404;
  EXPECT_EQ(ComposeReplyHead(d, Input(1)).substr(0, 24), "HTTP/1.0 404 Not Found\r\n")
      << "a status other than 200 still sends its status line";
}

// A head is capped at 2048 bytes: the first added line is cut at its CR, the a-line fits, the
// b-line would pass the cap and is skipped, and the short last line still goes in.
TEST(ReplyHead, AddedLinesNeverPushOutTheEndOfTheHead) {
  std::vector<std::string> added = {"X-One: 1\r\nX-Injected: 2", std::string(1000, 'a'), std::string(1000, 'b'),
                                    "X-Last: 3"};
  ReplyRec r;
  r.status = 404;
  std::string h = ComposeReplyHead(r, Input(1, added));
  EXPECT_LE(h.size(), 2048u);
  EXPECT_NE(h.find("\r\nX-One: 1\r\n"), std::string::npos);
  EXPECT_EQ(h.find("X-Injected"), std::string::npos) << "an added line ends at its CR or LF";
  EXPECT_NE(h.find(std::string(1000, 'a')), std::string::npos);
  EXPECT_EQ(h.find(std::string(1000, 'b')), std::string::npos) << "the line that does not fit is dropped";
  EXPECT_NE(h.find("X-Last: 3\r\n"), std::string::npos);
  // The last 28 bytes are the blank line plus the 24-byte body, so the end of the head survives
  // the added lines.
  EXPECT_EQ(h.substr(h.size() - 28), "\r\n\r\n<h1>404 Not Found</h1>\r\n");
}
