// The User Manager beside a running server: on the demo instance of
// scripts/install-demo.sh, served by lark, the controller (driven as the
// window drives it) adds a user with a password and makes it a member of a
// group that a folder's rule lets in; the server admits it from its next
// request on, and after a password change only the new password.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dbe/dbe.h"
#include "demo_instance.h"
#include "lark_process.h"
#include "user_manager_fixture.h"

namespace lark::admin::test {
namespace {

using lark::test::Base64;
using lark::test::StatusLine;

std::string Get(int port, const std::string& path, const std::string& user, const std::string& password) {
  return StatusLine(lark::test::Exchange(
      port, "GET " + path + " HTTP/1.0\r\nAuthorization: Basic " + Base64(user + ":" + password) + "\r\n\r\n"));
}

int LarkUser(const std::string& args) {
  return std::system((std::string(LARK_BIN_DIR) + "/larkuser " + args + " >/dev/null").c_str());
}

TEST(UserManagerBesideTheServer, ANewMemberGetsInAndAChangedPasswordCountsAtTheNextRequest) {
  lark::test::LarkProcess lark;
  ASSERT_EQ(lark::test::InstallDemoSite(lark.dir.path(), lark.port), "");
  const std::string data = lark.dir / "Data";
  lark::test::MakeDirs(lark.dir / "htdocs/team");
  lark::test::WriteFile(lark.dir / "htdocs/team/note.txt", "team note");
  ASSERT_EQ(LarkUser("group " + data + " G"), 0);
  ASSERT_EQ(LarkUser("rule " + data + " --dir " + (lark.dir / "htdocs/team") + " --enforce Y --group G"), 0);
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();

  dbe::InitParams params;
  params.aliasFile = lark::test::ProcessScratch() + "/aliases.conf";
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  {
    platform::IniFile ini(lark.dir / "HTTPSERV.INI");
    UserManagerOptions o;
    o.httpServ = &ini;
    o.programDir = lark.dir.path() + "/";
    o.registerAlias = false;
    ScriptedBoxes boxes;
    ScriptedOperator op;
    RecordingView view;
    userdb::UserDb db;
    UserManager m(db, view, op, boxes, boxes, std::move(o));
    view.manager = &m;
    m.Create();
    m.FirstShow();
    ASSERT_TRUE(m.IsOpen()) << (boxes.shown.empty() ? "" : boxes.shown[0].text);

    op.users.push_back(UserManagerTest::NewUser("u", "first"));
    m.Command(UserCommand::NewUser);
    ASSERT_EQ(m.CurrentUser(), "U");
    const Names& others = m.List(UserList::NotMemberOf).Items();
    const auto g = std::find(others.begin(), others.end(), "G");
    ASSERT_NE(g, others.end());
    const std::size_t row[] = {static_cast<std::size_t>(g - others.begin())};
    m.SelectItems(UserList::NotMemberOf, row);
    m.Move(MoveSender::AddButton);
    m.Command(UserCommand::SaveAll);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;

    EXPECT_EQ(Get(lark.port, "/team/note.txt", "u", "first"), "HTTP/1.0 200 OK");
    EXPECT_EQ(Get(lark.port, "/team/note.txt", "DEMO", lark::test::DemoPassword(lark.dir.path())),
              "HTTP/1.0 401 Unauthorized")
        << "not a member of G";

    op.users.push_back([](UserForm& f) { return f.Ok("", "SECOND", "SECOND"); });
    m.Command(UserCommand::ChangePassword);
    EXPECT_EQ(Get(lark.port, "/team/note.txt", "u", "first"), "HTTP/1.0 401 Unauthorized");
    EXPECT_EQ(Get(lark.port, "/team/note.txt", "u", "second"), "HTTP/1.0 200 OK");
    EXPECT_TRUE(m.CloseRequested());
  }
  while (dbe::IsInitialized()) dbe::Exit();
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::admin::test
