// Test fixtures for the session pool and cursors: an engine with its own
// alias file, a database folder reached by the alias "TESTDB", the pool set
// up, one slot held, and retry pauses recorded instead of slept; and over
// it the user tables with a known set of users.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "pluginlib/session_pool.h"
#include "temp_dir.h"
#include "userdb/user_routines.h"

namespace lark::plugin::test {

// The pauses asked for since the last Reset.
struct Pauses {
  static void Record(std::chrono::milliseconds ms);
  static void Reset();
  static std::vector<std::chrono::milliseconds> Taken();
};

struct Column {
  std::string name;
  dbe::FieldType type;
  std::uint16_t size = 0;
  dbe::BlobKind blob = dbe::BlobKind::None;
};
dbe::TableDef Table(std::string name, std::vector<Column> columns, std::vector<std::uint16_t> primary,
                    std::vector<dbe::IndexDesc> secondary = {});

class PoolTest : public ::testing::Test {
 protected:
  // limit and policy of the pool; hold: take a slot for the test.
  explicit PoolTest(int limit = 25, IdlePolicy policy = IdlePolicy::kCloseOverLimit, bool hold = true)
      : limit_(limit), policy_(policy), hold_(hold) {}
  void SetUp() override;
  void TearDown() override;

  // Creates a table in a folder (default: the fixture's) through the engine.
  void Create(const dbe::TableDef& def, const std::string& folder = {});
  // Inserts one record through the engine: values for fields 1, 2, ...
  void Insert(std::string_view table, const std::vector<dbe::Value>& values, const std::string& folder = {});
  std::uint32_t EngineSessions();

  lark::test::TempDir tmp_;
  std::string folder_;
  int slot_ = 0;

 private:
  int limit_;
  IdlePolicy policy_;
  bool hold_;
};

// The users UserTablesTest adds besides DEFAULT (which has no groups and
// cannot log in): their login names, passwords and SECGROUPS lists as
// stored ("\r" ends an entry; CARL's list is written in lower case with
// CR LF, as another program might).
struct TestUser {
  std::string_view name;
  std::string_view password;
  std::string_view groups;
};
inline constexpr TestUser kTestUsers[] = {
    {"ALICE", "secret", "SALES\rSTAFF\r"},
    {"BOB", "bob-word", "ADMIN\r"},
    {"CARL", "carl-word", "sales\r\nstaff"},
    {"GUEST", "guest-word", "GUEST\r"},
};

// A custom USERS column and the access letter of its FIELDS row.
struct UserColumn {
  std::string name;
  dbe::FieldType type = dbe::FieldType::String;
  std::uint16_t size = 40;
  char access = 'W';
};

// The user tables (USERS, GROUPS, ACCESS, FIELDS) in the fixture's folder,
// reached also by the alias "Larkspire", with the users of kTestUsers.
// They are written through a session of their own (db_), as another
// program would; the current session stays the held slot's.
class UserTablesTest : public PoolTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Rebuilds USERS with the columns added after its own, keeping every row
  // (new fields blank), and adds their FIELDS rows. Call it before the
  // test reads USERS through the pool.
  void AddUserColumns(const std::vector<UserColumn>& columns);
  // Writes field n of the record with the key (values no routine writes).
  void Write(std::string_view table, const dbe::Key& key, std::uint16_t field, const dbe::Value& v);
  void SetGroups(std::string_view user, std::string_view list);
  void DeleteUser(std::string_view user);
  // Runs `body` on the user database routines, opened on the fixture's
  // folder in the fixture's own session and closed after it.
  void WithRoutines(const std::function<void(userdb::UserDb&)>& body);

  dbe::Session* admin_ = nullptr;
  dbe::Database* db_ = nullptr;
};

}  // namespace lark::plugin::test
