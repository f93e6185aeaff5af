// The user database routines of the administration programs and the user
// tool: one UserDb object per program holds the open user database (the
// tables USERS, GROUPS, ACCESS and FIELDS of one folder) and changes it:
// users and passwords, groups and membership, custom fields (which rebuild
// USERS), and access rules with their group, user and address lists.
//
// Results. A routine answers false for what its description says (a user
// that does not exist, a refused name or value); Reason() then tells why
// when it was a refusal. Any other failure of the engine, and a list that
// cannot be written, raises DbError, which the program catches in the
// command that called the routine. Every routine but OpenUserDB and
// CloseUserDB raises DbError on a closed database. All run on the one
// thread that opened the database, in its current engine session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbe/status.h"
#include "userdb/db_error.h"
#include "userdb/progress.h"

namespace lark::userdb {

// The key of an access rule; stored upper-cased.
struct RuleKey {
  std::string_view module;
  std::string_view resource;
  std::string_view action;
};

// A rule as GetAccess reads it. A missing rule reads as enforced, address
// action "I", no groups, no addresses and every group among the others.
struct AccessRule {
  bool enforce = true;
  std::vector<std::string> groups;       // allowed; entries naming a group
  std::vector<std::string> otherGroups;  // every other group, in key order
  std::string ipAction = "I";
  std::vector<std::string> addresses;
  // Bytes after the last terminator of the stored address list: not an
  // entry here, and lost when the list is stored again, though the server
  // still matches them.
  std::string droppedAddress;
};

// One custom field of a user, its value in the text form of
// field_values.h.
struct FieldValue {
  std::string field;
  std::string text;
};

// The custom field types, numbered as the User Manager names them.
enum class UserFieldType : int { String = 1, Number = 3, Boolean = 5, Date = 9, Time = 10 };

// Where a test makes the rebuild of USERS fail: after each copied record
// (with the count so far) and at the primary index. A status other than
// kOk fails the rebuild there.
enum class RebuildStep { CopyRecord, PrimaryIndex };
using RebuildFault = std::function<dbe::Status(RebuildStep step, std::uint32_t copied)>;

class UserDb {
 public:
  explicit UserDb(Progress* progress = nullptr);
  ~UserDb();
  UserDb(const UserDb&) = delete;
  UserDb& operator=(const UserDb&) = delete;

  void SetProgress(Progress* progress) noexcept;

  // Opens the four tables. With registerAlias and an empty alias the
  // database is "LARKSPIRE", and the persistent aliases "LARKSPIRE" (the
  // data folder) and "LARKDB" (the database-page folder, when given) are
  // added when missing; an alias that exists keeps its folder. With
  // registerAlias and an alias, that alias is the database; without, the
  // data folder is (found without regard to case when it does not exist
  // as written). An open database is closed first. False (Reason() names
  // the table and the engine's text) leaves the database closed.
  bool OpenUserDB(std::string_view alias, std::string_view dataFolder, std::string_view pageFolder,
                  bool registerAlias);
  void CloseUserDB() noexcept;
  bool IsOpen() const noexcept;
  // The alias or folder the tables were opened through.
  const std::string& DatabaseName() const noexcept;
  // Why the last routine that answered false refused ("" otherwise).
  const std::string& Reason() const noexcept;

  // ---- Users
  // A new user: every field of the template user (by key as given; none
  // when empty or unknown), then LOGINNAME the name upper-cased, PASSTYPE 1
  // and PASSHASH the password's hash. False for a login name or password
  // outside the rules of names.h, and for a row the engine refuses (the
  // name exists in any case, a lock).
  bool AddUser(std::string_view name, std::string_view password, std::string_view templateUser);
  // False for an unknown user, a password outside the rules, a refused
  // write.
  bool ChangePassword(std::string_view name, std::string_view password);
  // Deletes the user and removes the name from the user list of every
  // access rule, in one transaction. False when there was no such user.
  bool DeleteUser(std::string_view name);

  // ---- Groups
  // GROUPNAME the name upper-cased, DISPLAY the display form (the name as
  // given when empty; otherwise it must be the name in other case). False
  // for a refused name or a group that exists.
  bool CreateGroup(std::string_view name, std::string_view display = {});
  bool DeleteGroup(std::string_view name);
  // The user's groups that GROUPS holds, and every other group's display
  // form in key order. False (lists untouched) for an unknown user.
  bool GetUserGroups(std::string_view name, std::vector<std::string>* members,
                     std::vector<std::string>* others);
  bool SetUserGroups(std::string_view name, std::span<const std::string> members);

  // ---- Custom fields
  // FIELDS names upper-cased, in key order, without the four fixed fields.
  std::vector<std::string> ListCustomFields();
  // Rebuilds USERS with one more column, the FIELDS row set to `access`.
  // False, with nothing touched, for a name that is not an identifier, is
  // fixed or is a column already, a type not among UserFieldType, or a
  // String size outside 1..255. A failure of the rebuild raises DbError
  // after USERS, TEMP and FIELDS are as they were.
  bool AddUserField(std::string_view name, int size, int fieldType, char access);
  // Rebuilds USERS without the column (matched without case) and deletes
  // its FIELDS rows. False for a fixed field or one USERS does not have.
  bool DeleteUserField(std::string_view name);
  bool GetFieldAccess(std::string_view name, char* letter);
  bool SetFieldAccess(std::string_view name, char letter);
  // SetFieldAccess for a column of USERS (matched without case, the fixed
  // ones included), adding its FIELDS row when it has none. False when
  // USERS has no such column.
  bool SetColumnAccess(std::string_view column, char letter);

  // ---- Access rules
  bool GetAccess(const RuleKey& key, AccessRule* rule);
  // Stores a rule, creating it when missing: IPACTION upper-cased, ENFORCE
  // "N" for 0, "Y" for 1, unchanged otherwise. True when it existed.
  bool SetAccess(const RuleKey& key, int enforce, std::span<const std::string> groups,
                 std::string_view ipAction, std::span<const std::string> addresses);
  bool GetAccessUsers(const RuleKey& key, std::vector<std::string>* allowed, std::vector<std::string>* others,
                      bool showProgress);
  bool SetAccessUsers(const RuleKey& key, std::span<const std::string> users);

  // ---- The user list of the User Manager, through the module's USERS
  std::vector<std::string> LoginNames();
  // The first login name at or after the text upper-cased; the last one
  // when none is ("" for no users).
  std::string NearestLoginName(std::string_view text);
  std::uint32_t UserCount();
  // Every custom field's value as text ("" for a FIELDS name without a
  // column). False for an unknown user.
  bool GetUserFieldValues(std::string_view name, std::vector<FieldValue>* values);
  // Stores the values in one write. False, with nothing of the user
  // changed, for an unknown user, a fixed or unknown field, or a value that
  // does not convert (Reason() names the field).
  bool SetUserFieldValues(std::string_view name, std::span<const FieldValue> values);

  // Tests only.
  void SetRebuildFault(RebuildFault fault);

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace lark::userdb
