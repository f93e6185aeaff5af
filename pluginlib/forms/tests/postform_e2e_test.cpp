// The real `lark` program with the test plug-in POSTFORM in a temporary
// instance: posted forms decode through the server's blocks as they do
// whole.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "form_probe.h"
#include "http_client.h"
#include "lark_process.h"
#include "plugin_files.h"
#include "postform_page.h"

using namespace lark::test;
using lark::plugin::test::DecodeForm;

namespace {

std::string Post(int port, const std::string& body, std::string_view contentLength = {}) {
  const std::string head = "POST /$POSTFORM.x HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " +
                           std::string(contentLength.empty() ? std::to_string(body.size()) : contentLength) +
                           "\r\n\r\n";
  auto c = Connect(port);
  if (!c) return "<no connection>";
  std::thread sender([&] { SendAll(c.get(), head + body); });
  std::string answer = ReadAll(c.get());
  sender.join();
  return answer;
}

// The page lines after the block count, and the count.
std::string Fields(const std::string& page) { return page.substr(page.find('\n') + 1); }
int BlockCount(const std::string& page) { return std::stoi(page.substr(page.find('=') + 1)); }

std::string Expected(const std::string& body) {
  auto form = DecodeForm(body);
  form->Interpret();
  return postform::ListFields(*form);
}

}  // namespace

TEST(PostForm, FormsDecodeThroughTheServer) {
  LarkProcess lark;
  InstallPlugin(lark.dir.path(), "postform");
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  const std::string answer = Post(lark.port, "name=two+words&City=K%F6ln");
  ASSERT_EQ(StatusLine(answer), "HTTP/1.0 200 OK") << answer;
  EXPECT_EQ(Fields(Body(answer)), "fields=2 overflow=0 checksum=FC9BC1C5\nNAME=two words\nCITY=K%F6ln\n");

  // 200 KB without an "Expect" header: several blocks, the same form.
  std::string big;
  for (int i = 0; big.size() < 200 * 1024; ++i) {
    big += (i ? "&f" : "f") + std::to_string(i) + "@!=a%2bb+%e4" + std::string(1000, 'x') + "%";
  }
  const std::string page = Body(Post(lark.port, big));
  EXPECT_GT(BlockCount(page), 1) << page.substr(0, 100);
  EXPECT_EQ(Fields(page), Expected(big));

  // A body that ends in CR LF ends the POST at once, without those bytes,
  // though the length announced more.
  const std::string crlf = Post(lark.port, "a=1&b=2\r\n", "1000");
  ASSERT_EQ(StatusLine(crlf), "HTTP/1.0 200 OK") << crlf;
  EXPECT_EQ(Fields(Body(crlf)), Expected("a=1&b=2"));
  EXPECT_NE(Body(crlf).find("\nB=2\n"), std::string::npos) << Body(crlf);

  EXPECT_EQ(lark.Stop(), 0);
}
