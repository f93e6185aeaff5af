// The real `lark` program with the test plug-ins in its program folder:
// pages, a worker page, a large POST and the load error notice.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "http_client.h"
#include "lark_process.h"
#include "plugin_files.h"

using namespace lark::test;

TEST(LarkPlugins, PagesWorkersAndPostsThroughTheProgram) {
  LarkProcess lark;
  InstallPlugins(lark.dir.path());
  // A file with a valid name that is not a library: the table reports kLoadFailed, which answers
  // 404 and raises the notice checked below.
  WriteFile(lark.dir / "broken.so", "not a library");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  EXPECT_EQ(Body(Exchange(lark.port, "GET /$TESTPAGE.x HTTP/1.0\r\n\r\n")),
            "<p>TESTPAGE url=$TESTPAGE.x request=$TESTPAGE.x sync=0</p>")
      << "the plug-in's hostapi is the one the program attached";
  EXPECT_EQ(StatusLine(Exchange(lark.port, "GET /$MISSING.x HTTP/1.0\r\n\r\n")), "HTTP/1.0 404 Not Found");
  EXPECT_EQ(StatusLine(Exchange(lark.port, "GET /$STATUS.403 HTTP/1.0\r\n\r\n")), "HTTP/1.0 403 Forbidden");
  EXPECT_EQ(Body(Exchange(lark.port, "GET /$THREADED.x HTTP/1.0\r\n\r\n")), "<p>THREADED $THREADED.x</p>");

  std::string body(5 * 1024 * 1024, 'q');
  std::string answer;
  {
    auto c = Connect(lark.port);
    // The body is sent from another thread while this one reads, so neither side blocks the other
    // on a full socket buffer. 5 * 1024 * 1024 = 5242880 bytes.
    std::thread sender([&] {
      SendAll(c.get(), "POST /$POSTECHO.x HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    answer = ReadAll(c.get());
    sender.join();
  }
  EXPECT_EQ(Body(answer).substr(0, 15), "length=5242880 ") << answer.substr(0, 200);

  EXPECT_EQ(StatusLine(Exchange(lark.port, "GET /$BROKEN.x HTTP/1.0\r\n\r\n")), "HTTP/1.0 404 Not Found");
  EXPECT_TRUE(lark.WaitFor("LoadLibrary Error: "));
  // Stop gives the program's exit status, 0 for a clean exit.
  EXPECT_EQ(lark.Stop(), 0);
}
