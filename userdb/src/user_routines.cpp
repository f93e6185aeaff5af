// New users and access rules.
#include "userdb/user_routines.h"

#include "support/text.h"
#include "userdb/password_hash.h"
#include "userdb/schema.h"
#include "userdb/text_list.h"

namespace lark::userdb {
namespace {

// A cursor closed at the end of its scope.
class Table {
 public:
  // A cursor on the named table, local to this file and separate from the Table class of table.h.
  // A failed open is kept in status() rather than thrown, and callers check it before use.
  Table(dbe::Database* db, std::string_view name) { status_ = dbe::OpenTable(db, name, false, false, &c_); }
  ~Table() {
    if (c_) dbe::CloseCursor(c_);
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  dbe::Status status() const { return status_; }
  dbe::Cursor* get() const { return c_; }
  // The number of a field, 0 when the table has none of that name.
  std::uint16_t Field(std::string_view name) {
    // The field descriptions are read on the first call. A failed read leaves the list empty, so
    // the answer is 0 and the next call tries again.
    if (fields_.empty()) dbe::GetFieldDescs(c_, &fields_);
    for (const auto& f : fields_) {
      if (EqualNoCase(f.name, name)) return f.number;
    }
    return 0;
  }

 private:
  dbe::Cursor* c_ = nullptr;
  dbe::Status status_ = dbe::kOk;
  std::vector<dbe::FieldDesc> fields_;
};

// Puts a value into a named field; kNoSuchField when the table lacks it.
dbe::Status Put(Table& t, dbe::Record& r, std::string_view field, const dbe::Value& v) {
  const std::uint16_t n = t.Field(field);
  if (n == 0) return dbe::kNoSuchField;
  return dbe::PutField(t.get(), r, n, v);
}

dbe::Status PutList(Table& t, dbe::Record& r, std::string_view field, std::span<const std::string> list) {
  return Put(t, r, field, dbe::Value::Text(ListToBlob(list)));
}

// Finds a rule by its upper-cased key, locked for writing, or starts a new
// record holding the key.
dbe::Status FindOrStartRule(Table& t, const RuleKey& key, dbe::Record* r, bool* existed) {
  // The key values are upper-cased before both the lookup and the new record, so a rule stays one
  // record whatever case callers use. The three key fields match ACCESS's primary index on module,
  // resource and action.
  const std::string module = UpperAscii(key.module), resource = UpperAscii(key.resource),
                    action = UpperAscii(key.action);
  dbe::Status s = dbe::GetRecordForKey(
      t.get(), 3, dbe::Key{dbe::Value::Text(module), dbe::Value::Text(resource), dbe::Value::Text(action)},
      dbe::LockReq::Write, r);
  *existed = s == dbe::kOk;
  // existed is true only when the record was found. A status other than kRecordNotFound is
  // answered as it is, and no new record is started.
  if (s == dbe::kOk) return s;
  if (s != dbe::kRecordNotFound) return s;
  s = dbe::InitRecord(t.get(), r);
  if (s == dbe::kOk) s = Put(t, *r, kModule, dbe::Value::Text(module));
  if (s == dbe::kOk) s = Put(t, *r, kResource, dbe::Value::Text(resource));
  if (s == dbe::kOk) s = Put(t, *r, kAction, dbe::Value::Text(action));
  return s;
}

// An existing rule is written over with its lock released; a new one is inserted.
dbe::Status StoreRule(Table& t, dbe::Record& r, bool existed) {
  if (existed) return dbe::ModifyRecord(t.get(), r, true);
  dbe::Status s = dbe::InsertRecord(t.get(), r, dbe::LockReq::None);
  return s;
}

}  // namespace

dbe::Status AddUser(dbe::Database* db, std::string_view name, std::string_view password,
                    std::string_view templateUser) {
  // An empty name or password is refused before any table is opened.
  if (name.empty() || password.empty()) return dbe::kInvalidValue;
  Table users(db, kUsersTable);
  if (users.status() != dbe::kOk) return users.status();
  dbe::Record r;
  if (dbe::Status s = dbe::InitRecord(users.get(), &r); s != dbe::kOk) return s;
  // The template is read through a second cursor, and when it cannot be opened or found the user
  // is made without it. Its non-blank fields are copied by number, which holds because both
  // cursors are on USERS.
  if (!templateUser.empty()) {
    Table tpl(db, kUsersTable);
    dbe::Record from;
    if (tpl.status() == dbe::kOk &&
        dbe::GetRecordForKey(tpl.get(), 1, dbe::Key{dbe::Value::Text(templateUser)}, dbe::LockReq::None, &from) ==
            dbe::kOk) {
      for (std::uint16_t n = 1; n <= from.FieldCount(); ++n) {
        dbe::Value v;
        bool blank = true;
        if (dbe::GetField(tpl.get(), from, n, &v, &blank) == dbe::kOk && !blank) {
          if (dbe::Status s = dbe::PutField(users.get(), r, n, v); s != dbe::kOk) return s;
        }
      }
    }
  }
  // Login, password type and hash are put after the copy, so the template's values for them never
  // stay. The login is stored upper-cased.
  dbe::Status s = Put(users, r, kLoginName, dbe::Value::Text(UpperAscii(name)));
  if (s == dbe::kOk) s = Put(users, r, kPassType, dbe::Value::Integer(kPassTypeCrc));
  if (s == dbe::kOk) s = Put(users, r, kPassHash, dbe::Value::Integer(PasswordHash(password)));
  if (s == dbe::kOk) s = dbe::InsertRecord(users.get(), r, dbe::LockReq::None);
  if (s == dbe::kOk) s = dbe::SaveChanges(users.get());
  return s;
}

dbe::Status SetAccess(dbe::Database* db, const RuleKey& key, int enforce, std::span<const std::string> groups,
                      std::string_view ipAction, std::span<const std::string> addresses, bool* existed) {
  *existed = false;
  // existed was cleared before this, so it reads false when the open fails.
  Table access(db, kAccessTable);
  if (access.status() != dbe::kOk) return access.status();
  dbe::Record r;
  dbe::Status s = FindOrStartRule(access, key, &r, existed);
  if (s == dbe::kOk) s = Put(access, r, kIpAction, dbe::Value::Text(UpperAscii(ipAction)));
  // An enforce other than 0 or 1 leaves the field as it is: the rule's old value, or blank for a
  // new rule.
  if (s == dbe::kOk && (enforce == 0 || enforce == 1)) {
    s = Put(access, r, kEnforce, dbe::Value::Text(std::string(1, enforce == 1 ? kEnforceYes : kEnforceNo)));
  }
  if (s == dbe::kOk) s = PutList(access, r, kGroups, groups);
  if (s == dbe::kOk) s = PutList(access, r, kIpAddr, addresses);
  if (s == dbe::kOk) s = StoreRule(access, r, *existed);
  if (s == dbe::kOk) s = dbe::SaveChanges(access.get());
  // On any failure, the write lock taken by the lookup is released.
  if (s != dbe::kOk) dbe::ReleaseRecordLock(access.get());
  return s;
}

// Works like SetAccess but writes only the rule's user list.
dbe::Status SetAccessUsers(dbe::Database* db, const RuleKey& key, std::span<const std::string> users,
                           bool* existed) {
  *existed = false;
  Table access(db, kAccessTable);
  if (access.status() != dbe::kOk) return access.status();
  dbe::Record r;
  dbe::Status s = FindOrStartRule(access, key, &r, existed);
  if (s == dbe::kOk) s = PutList(access, r, kUsers, users);
  if (s == dbe::kOk) s = StoreRule(access, r, *existed);
  if (s != dbe::kOk) dbe::ReleaseRecordLock(access.get());
  return s;
}

}  // namespace lark::userdb
