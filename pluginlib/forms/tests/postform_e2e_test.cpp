// The real `lark` program with the test plug-in POSTFORM in a temporary
// instance: posted forms decode through the server's blocks as they do
// whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "form_probe.h"
#include "http_client.h"
#include "lark_process.h"
#include "platform/ini_file.h"
#include "plugin_files.h"
#include "postform_page.h"

using namespace lark::test;
using lark::plugin::test::DecodeForm;

namespace {

std::string PostHead(std::string_view contentLength) {
  return "POST /$POSTFORM.x HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::string(contentLength) + "\r\n\r\n";
}

std::string Post(int port, const std::string& body, std::string_view contentLength = {},
                 std::string_view source = kDefaultSource) {
  const std::string head = PostHead(contentLength.empty() ? std::to_string(body.size()) : contentLength);
  auto c = Connect(port, source);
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

// Slow bodies from a few addresses never take the plug-in's form slots
// from everyone else: one address holds 8 of the 64 (its share, as of the
// connection slots), a further post from it answers 503, and another
// address still posts. With all 64 held, a post answers 503, not 404.
TEST(PostForm, AnAddressHoldsItsShareOfTheFormSlotsAndAPostWithoutASlotAnswers503) {
  LarkProcess lark;
  InstallPlugin(lark.dir.path(), "postform");
  {
    lark::platform::IniFile ini(lark.dir / "HTTPSERV.INI");
    ini.WriteString("Network", "MaxSockets", "255");  // 31 connections for each address
    ini.WriteString("Network", "Backlog", "128");
  }
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  // A body of a million bytes that has sent 600 of them so far.
  const std::string slowStart = PostHead("1000000") + "f=" + std::string(598, 'x');
  auto slowPosts = [&](int address, int count) {
    std::vector<lark::platform::UniqueFd> conns;
    for (int i = 0; i < count; ++i) {
      conns.push_back(Connect(lark.port, "127.0.0." + std::to_string(address)));
      if (conns.back()) SendAll(conns.back().get(), slowStart);
    }
    return conns;
  };
  auto refusedAndHeld = [](const std::vector<std::string>& answers, int* refused, int* held) {
    *refused = *held = 0;
    for (const std::string& a : answers) {
      if (a.empty()) ++*held;
      else if (StatusLine(a).substr(0, 12) == "HTTP/1.0 503") ++*refused;
    }
  };

  // Nine from each of three addresses: the one of each that came last to
  // the plug-in is refused at once, the others stay.
  std::vector<std::vector<lark::platform::UniqueFd>> kept;
  for (int address = 60; address <= 62; ++address) kept.push_back(slowPosts(address, 9));
  for (std::size_t a = 0; a < kept.size(); ++a) {
    int refused = 0, held = 0;
    refusedAndHeld(AnswersWithin(kept[a], 1500), &refused, &held);
    EXPECT_EQ(refused, 1) << "127.0.0." << 60 + a;
    EXPECT_EQ(held, 8) << "127.0.0." << 60 + a;
  }
  const std::string other = Post(lark.port, "name=other", {}, "127.0.0.63");
  ASSERT_EQ(StatusLine(other), "HTTP/1.0 200 OK") << other;
  EXPECT_EQ(Fields(Body(other)), Expected("name=other"));

  // Five more addresses with eight each hold the rest of the 64 slots.
  for (int address = 63; address <= 67; ++address) {
    kept.push_back(slowPosts(address, 8));
    int refused = 0, held = 0;
    refusedAndHeld(AnswersWithin(kept.back(), 300), &refused, &held);
    EXPECT_EQ(held, 8) << "127.0.0." << address;
  }
  const std::string full = Post(lark.port, "name=full", {}, "127.0.0.68");
  EXPECT_EQ(StatusLine(full).substr(0, 12), "HTTP/1.0 503") << full;

  // Once the slow posts are gone, their slots serve again.
  kept.clear();
  std::string again;
  for (int i = 0; i < 100 && StatusLine(again) != "HTTP/1.0 200 OK"; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    again = Post(lark.port, "name=again", {}, "127.0.0.68");
  }
  EXPECT_EQ(StatusLine(again), "HTTP/1.0 200 OK") << again;
  EXPECT_EQ(lark.Stop(), 0);
}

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
