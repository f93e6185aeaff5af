// The access and password checks.
#include "pluginlib/security.h"

#include <string>

#include "pluginlib/cursor.h"
#include "pluginlib/small_text.h"
#include "pluginlib/wildcard.h"
#include "support/text.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"

namespace lark::plugin {
namespace {

constexpr std::string_view kAccessDb = "access.db";
constexpr std::string_view kUsersDb = "users.db";
constexpr std::string_view kFieldsDb = "fields.db";
// Every cursor here opens its table through this alias of the user database.
constexpr std::string_view kDatabase = "Larkspire";

// Whether a check has read the tables as they stand: a status other than
// success, "no such key" and "no further record" means they could not be
// read.
class Reading {
 public:
  // Passes the status through so a call can be wrapped inline; a missing key and either end of a
  // table count as answers read, and any other failure marks the check unread.
  dbe::Status Note(dbe::Status s) {
    if (s != dbe::kOk && s != dbe::kRecordNotFound && s != dbe::kEof && s != dbe::kBof) read_ = false;
    return s;
  }
  // For failures that carry no status here, such as a table that would not open.
  void Failed() { read_ = false; }
  bool Read() const { return read_; }

 private:
  bool read_ = true;
};

// A BLOB field's lines, read and released.
class Lines {
 public:
  // No such column (field number 0) or a blank field gives no lines and ok() false, without
  // counting as a failed read.
  Lines(Cursor& c, std::string_view field, Reading& reading) : c_(c) {
    const std::uint16_t n = c.FieldNumber(field);
    if (n == 0 || c.IsBlank(n)) return;
    ok_ = reading.Note(c.OpenBlob(n, blob_, true)) == dbe::kOk;
  }
  ~Lines() { c_.CloseBlob(blob_, true); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;
  bool ok() const { return ok_; }
  std::size_t size() const { return ok_ ? blob_.LineCount() : 0; }
  std::string_view operator[](std::size_t i) const { return blob_.Line(i + 1); }

 private:
  Cursor& c_;
  BlobText blob_;
  bool ok_ = false;
};

bool AddressPasses(Cursor& rule, const SERVERDATA* sd, Reading& reading) {
  const std::string ipAction = rule.GetFieldTextByName(userdb::kIpAction);
  const char letter = ipAction.empty() ? '\0' : ipAction.front();
  if (letter == userdb::kIpIgnore) return true;
  if (letter != userdb::kIpAllow && letter != userdb::kIpDeny) return false;
  bool matched = false;
  {
    // The patterns live in this inner scope so their blob is closed before the result is returned.
    Lines patterns(rule, userdb::kIpAddr, reading);
    char address[kAddressTextSize];
    ClientAddressText(sd, address);
    for (std::size_t i = 0; i < patterns.size() && !matched; ++i) {
      matched = WildcardMatch(address, patterns[i], 1) == 1;
    }
  }
  return letter == userdb::kIpAllow ? matched : !matched;
}

// A blank GROUPS field matches nothing without opening either blob. Empty lines are skipped on
// both sides, so a rule listing only an empty group admits no one; names compare without case, so
// SALES matches Sales.
bool GroupMatch(Cursor& rule, Cursor& user, Reading& reading) {
  if (rule.IsBlankByName(userdb::kGroups)) return false;
  Lines allowed(rule, userdb::kGroups, reading);
  Lines member(user, userdb::kSecGroups, reading);
  if (!allowed.ok() || !member.ok()) return false;
  for (std::size_t i = 0; i < allowed.size(); ++i) {
    if (allowed[i].empty()) continue;
    for (std::size_t j = 0; j < member.size(); ++j) {
      if (!member[j].empty() && EqualNoCase(allowed[i], member[j])) return true;
    }
  }
  return false;
}

// Each line of the rule's USERS field is compared without case to the login; a blank field gives
// no lines and so no match.
bool UserMatch(Cursor& rule, std::string_view login, Reading& reading) {
  Lines users(rule, userdb::kUsers, reading);
  for (std::size_t i = 0; i < users.size(); ++i) {
    if (EqualNoCase(users[i], login)) return true;
  }
  return false;
}

// A null or empty login refuses at once. The login must be a key of the users table, so a user
// deleted from it is refused even while the rule still names them.
bool EnforcedPasses(Cursor& rule, const SERVERDATA* sd, Reading& reading) {
  const std::string_view login = sd->LoginName ? std::string_view(sd->LoginName) : std::string_view();
  if (login.empty()) return false;
  Cursor user(kUsersDb, false, kDatabase);
  if (reading.Note(user.OpenStatus()) != dbe::kOk || reading.Note(user.FindKey(login)) != dbe::kOk) return false;
  return GroupMatch(rule, user, reading) || UserMatch(rule, login, reading);
}

int Rule(const SERVERDATA* sd, std::string_view module, std::string_view resource, std::string_view action,
         int resultIfNoRule, int resultIfNotEnforced, Reading& reading) {
  // A table that will not open (no session, or held for another session's exclusive use) marks the
  // check unread and gives the caller's no-rule answer.
  Cursor rule(kAccessDb, false, kDatabase);
  if (rule.OpenStatus() != dbe::kOk) {
    reading.Failed();
    return resultIfNoRule;
  }
  // A key part that does not fit its column names no rule; it is never cut
  // to one that might.
  if (reading.Note(rule.InitRecord()) != dbe::kOk ||
      rule.PutFieldByName(userdb::kModule, module, false, false, false) != dbe::kOk ||
      rule.PutFieldByName(userdb::kResource, resource, false, false, false) != dbe::kOk ||
      rule.PutFieldByName(userdb::kAction, action, false, false, false) != dbe::kOk) {
    // A key part that fails to store is not noted as unread: the tables were read, and the answer
    // is that no such rule exists.
    return resultIfNoRule;
  }
  if (reading.Note(rule.GetRecordForKey(0)) != dbe::kOk) return resultIfNoRule;
  // The address test comes before ENFORCE, so an address refusal gives 0 even when the rule is not
  // enforced.
  if (!AddressPasses(rule, sd, reading)) return 0;
  const std::string enforce = rule.GetFieldTextByName(userdb::kEnforce);
  // Only the exact letter counts as enforced; a lower-case or blank first letter gives
  // resultIfNotEnforced.
  if (enforce.empty() || enforce.front() != userdb::kEnforceYes) return resultIfNotEnforced;
  return EnforcedPasses(rule, sd, reading) ? 1 : 0;
}

}  // namespace

int CheckAccess(const SERVERDATA* sd, std::string_view module, std::string_view resource, std::string_view action,
                int resultIfNoRule, int resultIfNotEnforced, bool* read) {
  Reading reading;
  // A null sd gives 0 without any lookup and leaves *read true. The != 0 turns any nonzero answer
  // into 1, so a resultIfNoRule of 7 comes back as 1.
  const int result = sd && Rule(sd, module, resource, action, resultIfNoRule, resultIfNotEnforced, reading) != 0;
  if (read) *read = reading.Read();
  return result;
}

int VerifyPassword(const char* login, const char* password, bool* read) {
  Reading reading;
  // The lambda lets every early return pass through the one place that reports *read.
  const int result = [&] {
    if (!login || !*login || !password || !*password) return 0;
    // The DEFAULT user is refused by name, compared without case, before any lookup and whatever
    // its stored hash.
    if (EqualNoCase(login, userdb::kDefaultUser)) return 0;
    Cursor users(kUsersDb, false, kDatabase);
    if (users.OpenStatus() != dbe::kOk) {
      reading.Failed();
      return 0;
    }
    if (reading.Note(users.FindKey(login)) != dbe::kOk) return 0;
    const dbe::Value& stored = users.GetFieldByName(userdb::kPassHash);
    // A blank or zero stored hash refuses every password.
    if (stored.blank() || stored.integer() == 0) return 0;
    const auto hash = static_cast<std::int32_t>(PasswordHash(password, userdb::kPasswordStart));
    // Both values are cut to signed 32 bits, so a hash stored as a negative integer still equals
    // the unsigned result with the same bits.
    return static_cast<std::int32_t>(stored.integer()) == hash ? 1 : 0;
  }();
  if (read) *read = reading.Read();
  return result;
}

std::uint32_t PasswordHash(std::string_view text, std::uint32_t start) noexcept {
  return userdb::UserCrc(text, start);
}

int UserFieldKind(std::string_view name) noexcept {
  // The array order must follow UserField: the index returned is the enum value, and 4 is
  // kCustomField.
  static constexpr std::string_view kFixed[] = {userdb::kLoginName, userdb::kPassType, userdb::kPassHash,
                                                userdb::kSecGroups};
  for (int i = 0; i < 4; ++i) {
    if (EqualNoCase(name, kFixed[i])) return i;
  }
  return 4;
}

bool SyncFieldsTable() {
  Cursor users(kUsersDb, false, kDatabase);
  Cursor fields(kFieldsDb, false, kDatabase);
  // If either table fails to open, both are left untouched and the answer is false.
  if (users.OpenStatus() != dbe::kOk || fields.OpenStatus() != dbe::kOk) return false;
  const TableType* table = users.Table();
  // First pass: each users column without a FIELDS row gets one whose ACCESS is the single letter
  // kFieldFixed.
  for (const dbe::FieldDesc& column : table->fields) {
    if (fields.FindKey(column.name) == dbe::kOk) continue;
    fields.InitRecord();
    fields.PutFieldByName(userdb::kField, column.name);
    fields.PutFieldByName(userdb::kFieldAccess, std::string_view(&userdb::kFieldFixed, 1));
    fields.InsertRecord(true);
  }
  // The second pass walks FIELDS from the start and deletes rows that name no current users
  // column; the rows just added name existing columns and stay.
  fields.SetToBegin();
  while (fields.Next() == dbe::kOk) {
    if (users.FieldNumber(fields.GetFieldTextByName(userdb::kField)) == 0) fields.DeleteRecord();
  }
  return true;
}

void InitSecurity() {}

void ExitSecurity() {}

}  // namespace lark::plugin
