// The Security Manager beside a running server: on the demo instance of
// scripts/install-demo.sh, served by lark, the User Manager's and the
// Security Manager's controllers (driven as their windows drive them) make
// a user and a group and give folders rules; the server applies each saved
// rule from its next request on, for a folder under the document root, an
// alias folder, and a folder reached through a symbolic link and through
// its target; rules the window only visits are left as stored.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "admin/accessadmin/model/security_manager.h"
#include "dbe/dbe.h"
#include "demo_instance.h"
#include "lark_process.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "security_manager_fixture.h"

namespace lark::admin::test {
namespace {

using lark::test::Base64;
using lark::test::StatusLine;

// Without credentials from an address that never logged in; with them from
// 127.0.0.1.
std::string Anonymous(int port, const std::string& path) {
  return StatusLine(lark::test::ExchangeFrom("127.0.0.2", port, "GET " + path + " HTTP/1.0\r\n\r\n"));
}
std::string AsUser(int port, const std::string& path, const std::string& user, const std::string& password) {
  return StatusLine(lark::test::Exchange(
      port, "GET " + path + " HTTP/1.0\r\nAuthorization: Basic " + Base64(user + ":" + password) + "\r\n\r\n"));
}

constexpr const char* k401 = "HTTP/1.0 401 Unauthorized";
constexpr const char* k200 = "HTTP/1.0 200 OK";

void Pick(SecurityManager& s, SecurityList list, const std::string& name) {
  const Names& items = s.List(list).Items();
  const auto it = std::find(items.begin(), items.end(), name);
  ASSERT_NE(it, items.end()) << name;
  const std::size_t row[] = {static_cast<std::size_t>(it - items.begin())};
  s.SelectItems(list, row);
}

// Lets group G in: the rule shown enforced with G allowed, then saved.
void LetGroupIn(SecurityManager& s) {
  Pick(s, SecurityList::AvailableGroups, "G");
  s.Move(SecurityMove::GroupsAddButton);
  s.Command(SecurityCommand::SaveAll);
}

TEST(SecurityManagerBesideTheServer, SavedRulesCountAtTheNextRequestForEveryPathToAFolder) {
  lark::test::LarkProcess lark;
  ASSERT_EQ(lark::test::InstallDemoSite(lark.dir.path(), lark.port), "");
  const std::string data = lark.dir / "Data";
  const std::string docs = lark.dir / "htdocs";
  for (const char* folder : {"htdocs/team", "htdocs/real", "htdocs/blank", "htdocs/deny", "shared"}) {
    lark::test::MakeDirs(lark.dir / folder);
    lark::test::WriteFile(lark.dir / (std::string(folder) + "/note.txt"), "note");
  }
  ASSERT_EQ(::symlink((docs + "/real").c_str(), (docs + "/linked").c_str()), 0);
  {
    platform::IniFile ini(lark.dir / "HTTPSERV.INI");
    ASSERT_TRUE(ini.WriteString("Aliases", "SHARED", lark.dir / "shared"));
  }
  ASSERT_EQ(std::system((std::string(LARK_BIN_DIR) + "/larkuser group " + data + " G >/dev/null").c_str()), 0);

  dbe::InitParams params;
  params.aliasFile = lark::test::ProcessScratch() + "/aliases.conf";
  ASSERT_EQ(dbe::Init(&params), dbe::kOk);
  const auto key = [](const std::string& folder) { return platform::FolderKey(folder).value_or("<none>"); };
  const RuleRow blankRule{"Y", "", "", "", ""};
  const RuleRow denyRule{"Y", "", "D", "10.0.0.9\r127.0.0.1", ""};
  WriteRawRule(data, key(docs + "/blank"), blankRule);
  WriteRawRule(data, key(docs + "/deny"), denyRule);
  const RuleRow blankStored = *ReadRawRule(data, key(docs + "/blank"));
  const RuleRow denyStored = *ReadRawRule(data, key(docs + "/deny"));
  ASSERT_TRUE(lark.Start()) << lark.Out() << lark.Err();
  const int port = lark.port;
  {
    platform::IniFile ini(lark.dir / "HTTPSERV.INI");
    ScriptedBoxes boxes;
    ScriptedOperator op;

    // The User Manager: U with a password, a member of G.
    UserManagerOptions uo;
    uo.httpServ = &ini;
    uo.programDir = lark.dir.path() + "/";
    uo.registerAlias = false;
    RecordingView userView;
    userdb::UserDb userDb;
    UserManager users(userDb, userView, op, boxes, boxes, std::move(uo));
    userView.manager = &users;
    users.Create();
    users.FirstShow();
    ASSERT_TRUE(users.IsOpen());
    op.users.push_back(UserManagerTest::NewUser("u", "first"));
    users.Command(UserCommand::NewUser);
    ASSERT_EQ(users.CurrentUser(), "U");
    const Names& others = users.List(UserList::NotMemberOf).Items();
    const std::size_t g[] = {static_cast<std::size_t>(std::find(others.begin(), others.end(), "G") - others.begin())};
    users.SelectItems(UserList::NotMemberOf, g);
    users.Move(MoveSender::AddButton);
    users.Command(UserCommand::SaveAll);

    // The Security Manager: a new folder's rule lets G in and names U.
    SecurityManagerOptions so;
    so.httpServ = &ini;
    so.programDir = lark.dir.path() + "/";
    RecordingSecurityView securityView;
    RecordingProgress progress;
    userdb::UserDb securityDb(&progress);
    SecurityManager s(securityDb, securityView, op, boxes, std::move(so));
    securityView.manager = &s;
    s.Create();
    ASSERT_TRUE(s.IsOpen());
    ASSERT_EQ(s.Folder(), docs);
    s.FolderSelected(docs + "/team");
    s.PageSelected(SecurityPage::Users);
    Pick(s, SecurityList::AvailableUsers, "U");
    s.Move(SecurityMove::UsersAddButton);
    s.PageSelected(SecurityPage::Groups);
    LetGroupIn(s);
    EXPECT_EQ(ReadRawRule(data, key(docs + "/team"))->users, "U\r");
    EXPECT_EQ(Anonymous(port, "/team/note.txt"), k401);
    EXPECT_EQ(AsUser(port, "/team/note.txt", "u", "first"), k200);

    s.PageSelected(SecurityPage::IpAddress);
    s.SetIpAction(IpChoice::Deny);
    op.addresses.push_back([](AddressForm& f) { return f.Ok("127.0.0.1"); });
    s.AddAddress();
    s.Command(SecurityCommand::SaveAll);
    EXPECT_EQ(AsUser(port, "/team/note.txt", "u", "first"), k401) << "127.0.0.1 denied";
    s.SetIpAction(IpChoice::Ignore);
    s.Command(SecurityCommand::SaveAll);
    EXPECT_EQ(AsUser(port, "/team/note.txt", "u", "first"), k200);
    s.PageSelected(SecurityPage::Groups);

    // An alias folder chosen in the drive list.
    const auto& drives = s.Drives();
    const auto alias = std::find(drives.begin(), drives.end(), lark.dir / "shared");
    ASSERT_NE(alias, drives.end());
    s.DriveChosen(static_cast<int>(alias - drives.begin()));
    EXPECT_EQ(s.Folder(), lark.dir / "shared");
    LetGroupIn(s);
    EXPECT_EQ(Anonymous(port, "/shared/note.txt"), k401);
    EXPECT_EQ(AsUser(port, "/shared/note.txt", "u", "first"), k200);

    // A folder reached through a link: one rule for both paths.
    s.DriveChosen(0);
    s.FolderSelected(docs + "/linked");
    LetGroupIn(s);
    for (const char* path : {"/linked/note.txt", "/real/note.txt"}) {
      EXPECT_EQ(Anonymous(port, path), k401) << path;
      EXPECT_EQ(AsUser(port, path, "u", "first"), k200) << path;
    }

    // Rules that refuse every address, visited and saved, stay as they were.
    s.FolderSelected(docs + "/blank");
    s.FolderSelected(docs + "/deny");
    s.FolderSelected(docs);
    s.Command(SecurityCommand::SaveAll);
    EXPECT_EQ(*ReadRawRule(data, key(docs + "/blank")), blankStored);
    EXPECT_EQ(*ReadRawRule(data, key(docs + "/deny")), denyStored);
    for (const char* path : {"/blank/note.txt", "/deny/note.txt"}) {
      EXPECT_EQ(AsUser(port, path, "u", "first"), k401) << path;
      EXPECT_EQ(Anonymous(port, path), k401) << path;
    }
    EXPECT_TRUE(s.CloseRequested());

    // U deleted: its credentials no longer count, and no rule names it.
    users.Command(UserCommand::DeleteUser);
    EXPECT_EQ(AsUser(port, "/team/note.txt", "u", "first"), k401);
    EXPECT_EQ(ReadRawRule(data, key(docs + "/team"))->users, "");
    EXPECT_TRUE(users.CloseRequested());
    EXPECT_TRUE(boxes.Take() == (std::vector<Shown>{{"confirm", "Delete User U?"}}));
  }
  while (dbe::IsInitialized()) dbe::Exit();
  EXPECT_EQ(lark.Stop(), 0);
}

}  // namespace
}  // namespace lark::admin::test
