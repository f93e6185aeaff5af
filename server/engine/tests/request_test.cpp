// Reading request heads: the request line, headers, credentials, the caps
// and the bad inputs that answer 400.
#include "engine/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/http_text.h"

using namespace lark::server;

namespace {

// Keeps the outcome, the parsed record and every line ReadRequest sent to the log.
struct Parsed {
  HeadResult result;
  RequestRec req;
  std::vector<std::string> logged;
};

// Feeds `input` in pieces of `piece` bytes through an 8 KiB queue.
Parsed Feed(const std::string& input, size_t piece = 1 << 20, bool showHeaders = false) {
  // The loop ends at kComplete or kBad, or leaves kIncomplete when the input runs out; each round
  // compacts the queue first and sends no more than room() so the append fits.
  Parsed p{HeadResult::kIncomplete, {}, {}};
  ByteQueue q(kReceiveQueueSize);
  size_t at = 0;
  auto log = [&](std::string_view l) { p.logged.emplace_back(l); };
  while (p.result == HeadResult::kIncomplete) {
    if (at >= input.size()) break;
    q.Compact();
    size_t n = std::min({piece, input.size() - at, q.room()});
    q.Append(input.substr(at, n));
    at += n;
    p.result = ReadRequest(p.req, q, log, showHeaders);
  }
  return p;
}

}  // namespace

// The method word is matched in any case and percent-decoded, "HTTP/1.1" is recorded as 1.0, the
// leading "/" is dropped, and a line with no version counts as 0.9-style with no headers to read.
TEST(RequestLine, WordsMethodsAndVersions) {
  struct Case {
    const char* input;
    uint8_t method;
    const char* url;
    uint8_t version;
  } cases[] = {
      {"GET /index.html HTTP/1.0\r\n\r\n", kMethodGet, "index.html", kVersion10},
      {"head /x HTTP/1.1\r\n\r\n", kMethodHead, "x", kVersion10},
      {"POST /$A.x http/1.0\r\n\r\n", kMethodPost, "$A.x", kVersion10},
      {"PUT / HTTP/1.0\r\n\r\n", kMethodOther, "", kVersion10},
      {"GET /x\r\n", kMethodGet, "x", kVersionOther},            // HTTP/0.9: no header lines
      {"GET /x HTTP/0.9\r\n", kMethodGet, "x", kVersion09},
      {"GET /a%2541 HTTP/1.0\r\n\r\n", kMethodGet, "a_41", kVersion10},  // %25 becomes "_"
      {"GET /my%20file.htm HTTP/1.0\r\n\r\n", kMethodGet, "my file.htm", kVersion10},
      {"GET /%00x HTTP/1.0\r\n\r\n", kMethodGet, "%00x", kVersion10},  // %00 stays
      {"GET /%%32%65 HTTP/1.0\r\n\r\n", kMethodGet, "%2e", kVersion10},  // decoded once
      {"G%45T /x HTTP/1.0\r\n\r\n", kMethodGet, "x", kVersion10},
      {"GET /a b HTTP/1.0\r\n", kMethodGet, "a", kVersionOther},  // third word "b"
      {"\r\n", kMethodOther, "", kVersionOther},                  // an empty line ends the head
  };
  for (const Case& c : cases) {
    Parsed p = Feed(c.input);
    SCOPED_TRACE(c.input);
    ASSERT_EQ(p.result, HeadResult::kComplete);
    EXPECT_EQ(p.req.method, c.method);
    EXPECT_EQ(p.req.url, c.url);
    EXPECT_EQ(p.req.urlAsRequested, c.url);
    EXPECT_EQ(p.req.version, c.version);
  }
}

// Feeding one byte per read must give the same record; the agent loses blanks on both sides.
TEST(RequestLine, HeadArrivingByteByByteIsTheSame) {
  Parsed p = Feed("GET /a/b.txt HTTP/1.0\r\nUser-Agent:  x y \r\nReferer: http://r/\r\n\r\n", 1);
  ASSERT_EQ(p.result, HeadResult::kComplete);
  EXPECT_EQ(p.req.url, "a/b.txt");
  EXPECT_EQ(p.req.userAgent, "x y");
  EXPECT_EQ(p.req.referer, "http://r/");
  ASSERT_EQ(p.logged.size(), 1u) << "the request line is always logged, headers only when asked";
  EXPECT_EQ(p.logged[0], "GET /a/b.txt HTTP/1.0");
}

// Refused: a request line over 255 bytes, a long line whose end has not arrived, control bytes
// (raw or decoded, including %7f and a decoded CR LF), a raw NUL, CR or tab in the URL.
TEST(RequestLine, BadInputsAnswer400) {
  const std::string cases[] = {
      "GET /" + std::string(300, 'a') + " HTTP/1.0\r\n\r\n",  // longer than 255
      "GET /" + std::string(8000, 'a'),                        // long, no line end yet
      "GET /%01 HTTP/1.0\r\n\r\n",
      "GET /%7f HTTP/1.0\r\n\r\n",
      "GET /a%0d%0ab HTTP/1.0\r\n\r\n",
      std::string("GET /page.htm\0.txt HTTP/1.0\r\n\r\n", 31),
      "GET /a\rb HTTP/1.0\r\n\r\n",
      "GET /a\tb HTTP/1.0\r\n\r\n",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 40));
    EXPECT_EQ(Feed(c).result, HeadResult::kBad);
  }
}

TEST(RequestLine, ExactlyAtTheLimitIsServed) {
  // "GET /" is 5 bytes and " HTTP/1.0" is 9, so 241 letters make a line of exactly 255.
  std::string url(255 - 5 - 9, 'a');  // "GET /" + url + " HTTP/1.0" = 255 bytes
  std::string line = "GET /" + url + " HTTP/1.0";
  ASSERT_EQ(line.size(), 255u);
  EXPECT_EQ(Feed(line + "\r\n\r\n").result, HeadResult::kComplete);
}

// Each header is kept as its line with ":" and any blanks after it turned into "=", splitting only
// at the first colon; a line with no colon is kept unchanged.
TEST(RequestHeaders, StoredAsNameEqualsValueAndFoundWithoutCase) {
  Parsed p = Feed(
      "POST /$X.y HTTP/1.0\r\nContent-Length:5\r\ncontent-type: multipart/form-data; b=1\r\nNoColon\r\n"
      "X-Two: a: b\r\n\r\n");
  ASSERT_EQ(p.result, HeadResult::kComplete);
  EXPECT_EQ(p.req.contentLength, 5) << "a header without a blank after the colon is read";
  EXPECT_TRUE(p.req.multipart);
  // Four headers: the two content headers, NoColon and X-Two, in arrival order.
  ASSERT_EQ(p.req.headers.size(), 4u);
  EXPECT_EQ(p.req.headers[0], "Content-Length=5");
  EXPECT_EQ(p.req.headers[2], "NoColon");
  EXPECT_EQ(p.req.headers[3], "X-Two=a: b");
  EXPECT_EQ(HeaderValue(p.req, "CONTENT-LENGTH").value_or("?"), "5");
  EXPECT_FALSE(HeaderValue(p.req, "Host"));
}

TEST(RequestHeaders, ContentLengthAbsentOrNotANumber) {
  // Empty, non-numeric, trailing-junk and too-large values all leave the no-length marker.
  for (const char* v : {"", "abc", "12x", "99999999999"}) {
    Parsed p = Feed(std::string("GET / HTTP/1.0\r\nContent-Length: ") + v + "\r\n\r\n");
    EXPECT_EQ(p.req.contentLength, kNoContentLength) << v;
  }
  EXPECT_EQ(Feed("GET / HTTP/1.0\r\n\r\n").req.contentLength, kNoContentLength);
  EXPECT_FALSE(Feed("GET / HTTP/1.0\r\nContent-Type: Multipart/form-data\r\n\r\n").req.multipart)
      << "the multipart test is case-sensitive";
}

// Pieces of 100 bytes make the long line arrive over many reads; "X-Long: " plus value is cut at
// 255 bytes, and turning ": " into "=" leaves 254.
TEST(RequestHeaders, LongLineKeepsItsFirst255BytesAndTheRestIsDropped) {
  std::string value(3000, 'v');
  Parsed p = Feed("GET / HTTP/1.0\r\nX-Long: " + value + "\r\nHost: h\r\n\r\n", 100);
  ASSERT_EQ(p.result, HeadResult::kComplete);
  ASSERT_EQ(p.req.headers.size(), 2u) << "the rest never becomes a header of its own";
  EXPECT_EQ(p.req.headers[0].size(), 255u - 1u) << "255 bytes, ': ' read as '='";
  EXPECT_EQ(p.req.headers[1], "Host=h");
}

// 100 header lines are allowed and 101 are not; the 70000-byte line, fed in 4096-byte pieces,
// passes the 64 KiB limit for a whole head.
TEST(RequestHeaders, CapsAnswer400) {
  std::string many = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 101; ++i) many += "A: b\r\n";
  EXPECT_EQ(Feed(many + "\r\n").result, HeadResult::kBad) << "101 header lines";
  std::string hundred = "GET / HTTP/1.0\r\n";
  for (int i = 0; i < 100; ++i) hundred += "A: b\r\n";
  EXPECT_EQ(Feed(hundred + "\r\n").result, HeadResult::kComplete) << "100 header lines";
  EXPECT_EQ(Feed("GET / HTTP/1.0\r\nX: " + std::string(70000, 'x') + "\r\n\r\n", 4096).result, HeadResult::kBad)
      << "a head over 64 KiB";
}

// With showHeaders each header line is logged after the request line; the credentials after the
// scheme word are replaced by asterisks.
TEST(RequestHeaders, HeaderLinesLoggedWhenAskedWithAuthorizationMasked) {
  Parsed p = Feed("GET / HTTP/1.0\r\nAuthorization: Basic QUxJQ0U6c2VjcmV0\r\nHost: h\r\n\r\n", 1 << 20, true);
  ASSERT_EQ(p.logged.size(), 3u);
  EXPECT_EQ(p.logged[1], "Authorization: Basic ****");
  EXPECT_EQ(p.logged[2], "Host: h");
}

// User and password are upper-cased, split at the first colon only; with no colon all of it is the
// user; missing padding still decodes, and the scheme word is not checked.
TEST(Credentials, BasicDecodingAsTheServerReadsIt) {
  struct Case {
    const char* header;
    const char* user;
    const char* password;
  } cases[] = {
      {"Basic QWxpY2U6c2VjcmV0", "ALICE", "SECRET"},   // alice:secret, upper-cased
      {"Basic Ym9i", "BOB", ""},                       // no colon: all user name
      {"Basic YTpiOmM=", "A", "B:C"},                  // split at the first colon
      {"Basic YQ", "A", ""},                           // incomplete group still decodes
      {"Digest QWxpY2U6c2VjcmV0", "ALICE", "SECRET"},  // the scheme word is dropped unread
  };
  for (const Case& c : cases) {
    Parsed p = Feed(std::string("GET / HTTP/1.0\r\nAuthorization: ") + c.header + "\r\n\r\n");
    EXPECT_EQ(p.req.userName, c.user) << c.header;
    EXPECT_EQ(p.req.password, c.password) << c.header;
  }
  // Padding is accepted, and the decoded text ends at its first NUL byte.
  EXPECT_EQ(DecodeBase64Credentials("QQ=="), "A");
  EXPECT_EQ(DecodeBase64Credentials("AAAA"), "") << "cut at the first NUL";
}

// Malformed or short escapes and %00 stay as written; %25 becomes "_", so "%2541" cannot decode
// twice into "A"; dots and backslashes do decode, leaving the resolver to catch them.
TEST(PercentDecoding, TheServersRule) {
  EXPECT_EQ(PercentDecode("a%41b"), "aAb");
  EXPECT_EQ(PercentDecode("%25"), "_");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("%00"), "%00");
  EXPECT_EQ(PercentDecode("%2541"), "_41");
  EXPECT_EQ(PercentDecode("%2e%2e%5c"), "..\\");
}
