// The Security Manager's controller fixture.
#include "security_manager_fixture.h"

#include <unistd.h>

#include <algorithm>

#include "dbe/dbe.h"
#include "platform/paths.h"

namespace lark::admin::test {
namespace {

dbe::Value Bytes(const std::string& text) {
  return dbe::Value::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

// Reads each field of the SERVER/resource/GET row; RawField gives "<missing>" when there is no
// such row, so ENFORCE carrying that value is taken to mean no rule.
std::optional<RuleRow> ReadRawRule(const std::string& folder, const std::string& resource) {
  const std::vector<std::string> key{"SERVER", resource, "GET"};
  auto field = [&](std::string_view name) { return RawField(folder, "ACCESS", key, name); };
  RuleRow row{field("ENFORCE"), field("GROUPS"), field("IPACTION"), field("IPADDR"), field("USERS")};
  if (row.enforce == "<missing>") return std::nullopt;
  return row;
}

void WriteRawRule(const std::string& folder, const std::string& resource, const RuleRow& row) {
  {
    userdb::UserDb u;
    ASSERT_TRUE(u.OpenUserDB("", folder, "", false)) << u.Reason();
    u.SetAccess({"SERVER", resource, "GET"}, 1, Names{}, "I", Names{});
  }
  dbe::Database* db = nullptr;
  ASSERT_EQ(dbe::OpenDatabase(folder, &db), dbe::kOk);
  dbe::Cursor* c = nullptr;
  ASSERT_EQ(dbe::OpenTable(db, "ACCESS", false, false, &c), dbe::kOk);
  std::vector<dbe::FieldDesc> fields;
  dbe::GetFieldDescs(c, &fields);
  // Maps a field name to its field number, giving 0 when the table has no field of that name.
  auto number = [&](std::string_view name) {
    const auto it = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.name == name; });
    return it == fields.end() ? std::uint16_t{0} : it->number;
  };
  const dbe::Key key{dbe::Value::Text("SERVER"), dbe::Value::Text(resource), dbe::Value::Text("GET")};
  dbe::Record r;
  // The row is found by all three key fields and locked for writing before its fields are
  // replaced.
  ASSERT_EQ(dbe::GetRecordForKey(c, 3, key, dbe::LockReq::Write, &r), dbe::kOk);
  EXPECT_EQ(dbe::PutField(c, r, number("ENFORCE"), dbe::Value::Text(row.enforce)), dbe::kOk);
  EXPECT_EQ(dbe::PutField(c, r, number("IPACTION"), dbe::Value::Text(row.ipAction)), dbe::kOk);
  // The three lists go in as raw bytes, so they keep or lack their "\r" terminators exactly as the
  // RuleRow spells them.
  EXPECT_EQ(dbe::PutField(c, r, number("GROUPS"), Bytes(row.groups)), dbe::kOk);
  EXPECT_EQ(dbe::PutField(c, r, number("IPADDR"), Bytes(row.ipAddr)), dbe::kOk);
  EXPECT_EQ(dbe::PutField(c, r, number("USERS"), Bytes(row.users)), dbe::kOk);
  EXPECT_EQ(dbe::ModifyRecord(c, r, true), dbe::kOk);
  dbe::CloseCursor(c);
  dbe::CloseDatabase(db);
}

void SecurityManagerTest::SetUp() {
  UserManagerTest::SetUp();
  // The base SetUp wrote an INI without HomeDir; it is written again with HomeDir=site/ and read
  // again, so ini_ reflects the folder tree made here.
  site_ = tmp_ / "site";
  lark::test::MakeDirs(site_ + "/a");
  lark::test::MakeDirs(site_ + "/b");
  // site/link points at site/a, so two paths lead to one folder.
  ASSERT_EQ(::symlink((site_ + "/a").c_str(), (site_ + "/link").c_str()), 0);
  lark::test::WriteFile(tmp_ / "HTTPSERV.INI", "[Directories]\nDataDir=Data\\\nHomeDir=site/\n");
  ini_ = std::make_unique<platform::IniFile>(tmp_ / "HTTPSERV.INI");
}

void SecurityManagerTest::TearDown() {
  // The manager is destroyed before the base TearDown closes the database and shuts the database
  // engine down.
  security_.reset();
  UserManagerTest::TearDown();
}

void SecurityManagerTest::StartSecurity() {
  SecurityManagerOptions o;
  o.httpServ = ini_.get();
  o.programDir = tmp_.path() + "/";
  security_ = std::make_unique<SecurityManager>(db_, securityView_, operator_, boxes_, std::move(o));
  // The view is given the manager before Create is called, so it has it for anything Create tells
  // it.
  securityView_.manager = security_.get();
  security_->Create();
}

std::string SecurityManagerTest::KeyOf(const std::string& relative) const {
  // A folder with no key gives "<no key>", which matches no stored rule, so a comparison fails
  // visibly rather than matching an empty key.
  return platform::FolderKey(site_ + "/" + relative).value_or("<no key>");
}

std::optional<RuleRow> SecurityManagerTest::Rule(const std::string& resource) {
  return ReadRawRule(folder_, resource);
}

// Turns names into row numbers in the list's current sorted order; a name not in the list fails
// the assertion, which returns before anything is selected.
void SecurityManagerTest::SelectIn(SecurityList list, const Names& names) {
  std::vector<std::size_t> rows;
  const Names& items = s().List(list).Items();
  for (const std::string& n : names) {
    const auto it = std::find(items.begin(), items.end(), n);
    ASSERT_NE(it, items.end()) << n;
    rows.push_back(static_cast<std::size_t>(it - items.begin()));
  }
  s().SelectItems(list, rows);
}

}  // namespace lark::admin::test
