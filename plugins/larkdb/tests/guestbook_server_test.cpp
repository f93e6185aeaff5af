// The demo's guestbook through the real server: adds and edits from posted
// forms, their errors, and who owns an entry. One instance for the whole
// story, in order: the anonymous client comes first, since a login from
// 127.0.0.1 changes what the server answers a client there without
// credentials.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <regex>

#include "demo_instance.h"
#include "file_size_limit.h"
#include "lark_process.h"

namespace lark::test {
namespace {

constexpr std::string_view kAdd = "/$LARKDB.add.added.GUEST_ADD";
constexpr std::string_view kEdit = "/$LARKDB.edit.edited.GUEST_EDIT";
constexpr std::string_view kNotOwner = "Your account does not have ownership of that record.";

// The local date now as the pages write it ("Month Dth, YYYY").
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
  const int d = t.tm_mday;
  const char* th = d / 10 == 1 ? "th" : d % 10 == 1 ? "st" : d % 10 == 2 ? "nd" : d % 10 == 3 ? "rd" : "th";
  return std::string(kMonths[t.tm_mon]) + " " + std::to_string(d) + th + ", " +
         std::to_string(t.tm_year + 1900);
}

// The text of the page's element with that id.
std::string Cell(const std::string& page, const std::string& id) {
  const std::regex cell("id=\"" + id + "\">([^<]*)<");
  std::smatch m;
  return std::regex_search(page, m, cell) ? std::string(m[1]) : "<no " + id + ">";
}

class Guestbook : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InstallDemoSite(lark_.dir.path(), lark_.port), "");
    demo_ = Base64("DEMO:" + DemoPassword(lark_.dir.path()));
    // A second user, through the user tool.
    WriteFile(lark_.dir / "rover.txt", "rover-word\n");
    std::filesystem::permissions(lark_.dir / "rover.txt", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    const std::string add = std::string(LARK_BIN_DIR) + "/larkuser adduser " + (lark_.dir / "Data") +
                            " rover --password-file " + (lark_.dir / "rover.txt") + " >/dev/null";
    ASSERT_EQ(WEXITSTATUS(std::system(add.c_str())), 0);
    FileSizeLimit none(RLIM_INFINITY);  // the server ignores SIGXFSZ, for a disk that fills up
    ASSERT_TRUE(lark_.Start()) << lark_.Out() << lark_.Err();
  }
  void TearDown() override { EXPECT_EQ(lark_.Stop(), 0); }

  std::string Send(std::string_view method, std::string_view path, const std::string& body,
                   const std::string& auth) {
    std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.0\r\n";
    if (!auth.empty()) request += "Authorization: Basic " + auth + "\r\n";
    if (method == "POST") {
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    }
    return Exchange(lark_.port, request + "\r\n" + body);
  }
  std::string Post(std::string_view path, const std::string& body, const std::string& auth) {
    return Send("POST", path, body, auth);
  }
  std::string Get(std::string_view path, const std::string& auth) { return Send("GET", path, "", auth); }

  LarkProcess lark_;
  std::string demo_;
};

TEST_F(Guestbook, AddsAndEditsFromPostedFormsForTheirOwners) {
  const std::string anonymous;
  const std::string rover = Base64("ROVER:rover-word");

  // Without a login: the form page, no add, no edit of the demo user's
  // entry (from the address it was written from).
  const std::string byGet = Get(kAdd, anonymous);
  EXPECT_EQ(StatusLine(byGet), "HTTP/1.0 200 OK");
  EXPECT_NE(byGet.find("A form is required for this command."), std::string::npos) << byGet;
  EXPECT_EQ(StatusLine(Post(kAdd, "ID=100&NAME=Ann&MESSAGE=hi", anonymous)), "HTTP/1.0 401 Unauthorized");
  for (const std::string& who : {anonymous, rover}) {
    const std::string refused = Post(kEdit, "LARKDB_KEY=1&MESSAGE=mine", who);
    EXPECT_EQ(StatusLine(refused), "HTTP/1.0 200 OK") << refused;
    EXPECT_NE(refused.find(kNotOwner), std::string::npos) << refused;
  }
  const std::string form = Get("/$LARKDB.query.editform.GUESTBOOK.1", demo_);
  EXPECT_NE(form.find("The first entry of the guestbook."), std::string::npos) << "unchanged: " << form;
  EXPECT_NE(form.find("name=\"LARKDB_KEY\" value=\"1\""), std::string::npos) << form;

  // The demo user adds an entry: its owner, address and stamps.
  const std::string before = Today();
  const std::string added = Post(kAdd, "ID=100&NAME=Ann&MESSAGE=hi", demo_);
  EXPECT_EQ(StatusLine(added), "HTTP/1.0 200 OK") << added;
  EXPECT_EQ(Cell(added, "id"), "100") << added;
  EXPECT_EQ(Cell(added, "name"), "Ann");
  EXPECT_EQ(Cell(added, "owner"), "DEMO");
  EXPECT_EQ(Cell(added, "address"), "127.0.0.1");
  const std::string created = Cell(added, "created");
  EXPECT_TRUE(created.starts_with(before + " at ") || created.starts_with(Today() + " at ")) << created;
  EXPECT_TRUE(std::regex_match(created, std::regex(".* at [0-9]{1,2}:[0-9]{2} [ap]m"))) << created;
  EXPECT_NE(added.find("hi"), std::string::npos);

  const std::string twice = Post(kAdd, "ID=100&NAME=Ann&MESSAGE=again", demo_);
  EXPECT_NE(twice.find("Unable to create or modify record."), std::string::npos) << twice;
  EXPECT_NE(twice.find("Key violation."), std::string::npos) << twice;
  EXPECT_EQ(Cell(Post(kAdd, "ID=101&NAME=Bo&MESSAGE=m&LARKDB_OWNER_NAME=SOMEONE", demo_), "owner"), "DEMO");

  const std::string guestbook = Get("/$LARKDB.query.guestbook.GUESTBOOK", demo_);
  EXPECT_NE(guestbook.find("id=\"entry-100\""), std::string::npos) << guestbook;
  EXPECT_NE(guestbook.find("/$LARKDB.query.editform.GUESTBOOK.101\""), std::string::npos) << guestbook;
  EXPECT_NE(Get("/$LARKDB.query.guestform.GUESTBOOK", demo_).find("name=\"ID\" value=\"102\""), std::string::npos);

  // Edits: the errors, then the demo user's own entry.
  EXPECT_NE(Post(kEdit, "MESSAGE=x", demo_).find("No target record specified (LARKDB_KEY)."), std::string::npos);
  EXPECT_NE(Post(kEdit, "LARKDB_KEY=9999&MESSAGE=x", demo_).find("Target record for update not found."),
            std::string::npos);
  const std::string edited = Post(kEdit, "LARKDB_KEY=1&NAME=&MESSAGE=changed", demo_);
  EXPECT_EQ(StatusLine(edited), "HTTP/1.0 200 OK") << edited;
  EXPECT_EQ(Cell(edited, "name"), "Ada") << "an empty text keeps its column: " << edited;
  EXPECT_NE(edited.find("changed"), std::string::npos) << edited;
  EXPECT_EQ(Cell(edited, "created"), "May 1st, 2026 at 10:00 am") << "as the sample has it";
  const std::string updated = Cell(edited, "updated");
  EXPECT_TRUE(updated.starts_with(before + " at ") || updated.starts_with(Today() + " at ")) << updated;
  const std::string emptied = Post(kEdit, "LARKDB_KEY=1&MESSAGE=", demo_);
  EXPECT_NE(emptied.find("<td id=\"message\"></td>"), std::string::npos) << emptied;
  EXPECT_EQ(Cell(emptied, "name"), "Ada");
}

// A full disk: an add or an edit the database cannot store answers 503 and
// writes one log line each, never a page, and stores nothing.
TEST_F(Guestbook, AWriteAFullDiskRefusesAnswers503AndIsLogged) {
  const std::string big(200 * 1024, 'm');
  ASSERT_TRUE(LimitFileSizeOf(lark_.pid, 64 * 1024));
  const std::string added = Post(kAdd, "ID=300&NAME=Full&MESSAGE=" + big, demo_);
  const std::string edited = Post(kEdit, "LARKDB_KEY=1&MESSAGE=" + big, demo_);
  ASSERT_TRUE(LimitFileSizeOf(lark_.pid, RLIM_INFINITY));
  for (const std::string* answer : {&added, &edited})
    EXPECT_EQ(StatusLine(*answer), "HTTP/1.0 503 Gateway Timeout") << answer->substr(0, 400);
  EXPECT_EQ(Get("/$LARKDB.query.guestbook.GUESTBOOK", demo_).find("entry-300"), std::string::npos);
  EXPECT_NE(Get("/$LARKDB.query.editform.GUESTBOOK.1", demo_).find("The first entry of the guestbook."),
            std::string::npos);
  const std::string err = lark_.Err();
  for (const char* line : {"A new record of view GUEST_ADD was not stored: ", "A change of view GUEST_EDIT was not stored: "}) {
    const std::size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "one line: " << err;
  }
}

}  // namespace
}  // namespace lark::test
