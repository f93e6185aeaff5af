// The board game through the real server on the demo site: new games from
// links and from the form, moves, passes and refused moves, and hostile
// names, boards and templates.
#include <gtest/gtest.h>

#include <string>

#include "demo_instance.h"
#include "http_client.h"
#include "lark_process.h"

namespace lark::test {
namespace {

// Runs the demo site in a real server process and plays the game over HTTP/1.0, checking pages
// through the markup of the demo's board template. The fixture installs the site and starts the
// server before each test, and expects a clean stop after it. Fetch and Submit return a Page
// holding the status line and body. Page's helpers count pieces and move links and cut out the
// skill, the pass link and the first move link. kStartState is the opening board's text followed
// by the images and template a new game gets without a form.
const std::string kStartState = "AAAAAAAAAHASBAAAAAAAAAC/rvw.gif/rvb.gif/board";

std::string Get(int port, const std::string& path) { return Exchange(port, "GET " + path + " HTTP/1.0\r\n\r\n"); }

std::string Post(int port, const std::string& path, const std::string& body) {
  return Exchange(port, "POST " + path + " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Each search resumes after the previous match, so overlapping matches are counted once.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// What the demo's board template shows of a game.
struct Page {
  std::string status;
  std::string body;

  int Pieces() const { return Count(body, "<img class=\"piece "); }
  int Moves() const { return Count(body, "<a class=\"move\""); }
  bool ComputerMoved() const { return body.find("id=\"cmove\"") != std::string::npos; }
  std::string Skill() const { return Between("<span id=\"skill\">", "</span>"); }
  // The capital <A inside a paragraph is the markup of the $pass token; move links use a lowercase
  // <a class="move".
  std::string PassLink() const { return Between("<p><A href=\"", "\">"); }
  // The first legal-move link, as a path from the site root.
  std::string FirstMove() const { return "/" + Between("<a class=\"move\" href=\"", "\""); }

  std::string Between(const std::string& open, const std::string& close) const {
    const std::size_t at = body.find(open);
    if (at == std::string::npos) return "<none>";
    const std::size_t from = at + open.size();
    return body.substr(from, body.find(close, from) - from);
  }
};

class FlipGameSite : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = InstallDemoSite(lark_.dir.path(), lark_.port);
    // InstallDemoSite reports a failure as non-empty text.
    ASSERT_EQ(failed, "");
    ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  }
  // Stop must return 0; on failure the server's output and error streams are shown.
  void TearDown() override { EXPECT_EQ(lark_.Stop(), 0) << lark_.Out() << lark_.Err(); }

  Page Fetch(const std::string& path) {
    const std::string answer = Get(lark_.port, path);
    return {StatusLine(answer), Body(answer)};
  }
  Page Submit(const std::string& body) {
    // Every form is posted to the bare game path, with no move text.
    const std::string answer = Post(lark_.port, "/$FLIPGAME.", body);
    return {StatusLine(answer), Body(answer)};
  }

  LarkProcess lark_;
};

TEST_F(FlipGameSite, ANewGameThenThePassLetsTheComputerOpen) {
  const Page start = Fetch("/$FLIPGAME.");
  ASSERT_EQ(start.status, "HTTP/1.0 200 OK") << start.body;
  EXPECT_NE(start.body.find("<h1>Board game</h1>"), std::string::npos) << "the board template";
  EXPECT_EQ(start.Pieces(), 4);
  EXPECT_EQ(start.Moves(), 4);
  EXPECT_EQ(start.Skill(), "3");
  EXPECT_FALSE(start.ComputerMoved());
  // The pass link of a new game holds the start board at skill 3 ('C'), the default images and the
  // board template.
  EXPECT_NE(start.body.find("<A href=\"$FLIPGAME.88" + kStartState + "\">"), std::string::npos) << start.body;
  EXPECT_EQ(start.body.find("<$"), std::string::npos) << "every tag expanded";

  // Following the pass link makes the computer open: one piece placed turns one, so four pieces
  // become five.
  const Page opened = Fetch("/" + start.PassLink());
  ASSERT_EQ(opened.status, "HTTP/1.0 200 OK");
  EXPECT_EQ(opened.Pieces(), 5);
  EXPECT_TRUE(opened.ComputerMoved());
}

TEST_F(FlipGameSite, TheMoveTextsFirstCharacterStartsGames) {
  // No board follows these move texts, so each starts a new four-piece game whose skill is set by
  // the text's first character.
  EXPECT_EQ(Fetch("/$FLIPGAME.N").Skill(), "5");
  EXPECT_EQ(Fetch("/$FLIPGAME.0x").Skill(), "1");
  EXPECT_EQ(Fetch("/$FLIPGAME.0x").Pieces(), 4);
}

TEST_F(FlipGameSite, AMoveGetsAReplyAndAnOccupiedCellDoesNot) {
  const Page start = Fetch("/$FLIPGAME.");
  const Page moved = Fetch(start.FirstMove());
  ASSERT_EQ(moved.status, "HTTP/1.0 200 OK");
  EXPECT_EQ(moved.Pieces(), 6) << "the visitor's piece and the computer's reply";
  EXPECT_TRUE(moved.ComputerMoved());

  // (3,3) is occupied at the start, so the move is refused. The four pieces and the pass link come
  // back unchanged, and the computer does not move.
  const Page refused = Fetch("/$FLIPGAME.33" + kStartState);
  EXPECT_EQ(refused.Pieces(), 4);
  EXPECT_FALSE(refused.ComputerMoved());
  EXPECT_EQ(refused.PassLink(), "$FLIPGAME.88" + kStartState);
}

TEST_F(FlipGameSite, TheNewGameForm) {
  // SKILL=35 gives skill 3. BLACK's A.GIF is not used: b.gif from DEFAULT appears instead, on two
  // of the four starting pieces, as a.gif does on the other two.
  const Page page = Submit("WHITE=a.gif&BLACK=A.GIF&DEFAULT=b.gif&SKILL=35");
  ASSERT_EQ(page.status, "HTTP/1.0 200 OK") << page.body;
  EXPECT_EQ(page.Skill(), "3");
  EXPECT_EQ(page.Pieces(), 4);
  EXPECT_EQ(Count(page.body, "src=\"a.gif\""), 2);
  EXPECT_EQ(Count(page.body, "src=\"b.gif\""), 2);
  EXPECT_EQ(page.PassLink(), "$FLIPGAME.88AAAAAAAAAHASBAAAAAAAAAC/a.gif/b.gif/board");

  const Page reversed = Submit("WHITE=rvr.gif&BLACK=rvy.gif&SKILL=1&REVERSE=Y");
  // REVERSE=Y swaps the centre colours ('F', 'J' and 'C' in place of 'H', 'S' and 'B'), and
  // SKILL=1 gives the last letter 'A'.
  EXPECT_EQ(reversed.PassLink(), "$FLIPGAME.88AAAAAAAAAFAJCAAAAAAAAAA/rvr.gif/rvy.gif/board");
  // The pass link keeps the chosen images and template.
  const Page opened = Fetch("/" + reversed.PassLink());
  EXPECT_EQ(opened.Pieces(), 5);
  EXPECT_NE(opened.FirstMove().find("/rvr.gif/rvy.gif/board"), std::string::npos) << opened.body;
  EXPECT_NE(opened.body.find("src=\"rvy.gif\""), std::string::npos);
}

TEST_F(FlipGameSite, HostileNamesTakeTheirDefaults) {
  // Each rejected image name is replaced by rvw.gif, as the pass link shows, and no part of it
  // reaches the page.
  for (const std::string& image : {std::string("x%22onerror=alert(1)"), std::string("%3C$KIT.cid%3E")}) {
    const Page page = Fetch("/$FLIPGAME.33" + std::string("AAAAAAAAAHASBAAAAAAAAAC/") + image + "/rvb.gif/board");
    ASSERT_EQ(page.status, "HTTP/1.0 200 OK") << image;
    EXPECT_EQ(page.PassLink(), "$FLIPGAME.88" + kStartState) << image;
    EXPECT_EQ(page.body.find("onerror"), std::string::npos);
    EXPECT_EQ(page.body.find("KIT"), std::string::npos);
  }
  const Page form = Submit("WHITE=%3C%24KIT.cid%3E&SKILL=2");
  // The rejected WHITE name becomes rvw.gif, and skill 2 gives the last letter 'B'.
  EXPECT_EQ(form.PassLink(), "$FLIPGAME.88AAAAAAAAAHASBAAAAAAAAAB/rvw.gif/rvb.gif/board");
  EXPECT_EQ(form.body.find("KIT"), std::string::npos);

  // A path-like template name and a 60-character one both still give a page that shows the demo's
  // board template heading.
  for (const std::string& name : {std::string("..%5C..%5Cx"), std::string(60, 't')}) {
    const Page page = Fetch("/$FLIPGAME./rvw.gif/rvb.gif/" + name);
    EXPECT_EQ(page.status, "HTTP/1.0 200 OK") << name;
    EXPECT_NE(page.body.find("<h1>Board game</h1>"), std::string::npos) << name;
  }
  // No such template: not found, which the demo site (no default document)
  // answers with a 404.
  const Page missing = Fetch("/$FLIPGAME.88AAAAAAAAAHASBAAAAAAAAAC/rvw.gif/rvb.gif/nosuch");
  EXPECT_EQ(missing.status, "HTTP/1.0 404 Not Found") << missing.body;
}

TEST_F(FlipGameSite, ABoardIsDecodedOnlyUpToAnInvalidLetter) {
  // %22%3E%3C is '"', '>' and '<'. Decoding stops at the '"', so only the 12 groups before it
  // count, and the visitor's piece at (4,4) in the 13th group is lost, leaving 3 pieces.
  const Page page = Fetch("/$FLIPGAME.88AAAAAAAAAHAS%22%3E%3C/rvw.gif");
  ASSERT_EQ(page.status, "HTTP/1.0 200 OK");
  EXPECT_EQ(page.Pieces(), 3);
  const std::string link = page.FirstMove();
  // The move link starts after the '.' and two move digits. It re-encodes the cut board with 'A'
  // for every unread group and skill 1, and adds the default computer image and template.
  EXPECT_EQ(link.substr(link.find('.') + 3), "AAAAAAAAAHASAAAAAAAAAAA/rvw.gif/rvb.gif/board");
}

}  // namespace
}  // namespace lark::test
