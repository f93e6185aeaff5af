// The user tables and their creation.
#include "userdb/schema.h"

#include "userdb/password_hash.h"

namespace lark::userdb {
namespace {

// A column description: size goes into units1 (0 when none is given), and every BLOB column is
// made a memo BLOB.
dbe::FieldDesc Field(std::string_view name, dbe::FieldType type, std::uint16_t size = 0) {
  dbe::FieldDesc f;
  f.name = std::string(name);
  f.type = type;
  f.units1 = size;
  if (type == dbe::FieldType::Blob) f.blob = dbe::BlobKind::Memo;
  return f;
}

// A table with one primary, unique index over its first keyFields columns, numbered from 1, so the
// key columns must come first in fields. For ACCESS, keyFields 3 gives an index on module,
// resource and action.
dbe::TableDef Def(std::string_view name, std::vector<dbe::FieldDesc> fields, std::uint16_t keyFields) {
  dbe::TableDef def;
  def.name = std::string(name);
  def.fields = std::move(fields);
  dbe::IndexDesc primary;
  primary.primary = true;
  primary.unique = true;
  for (std::uint16_t i = 1; i <= keyFields; ++i) primary.fields.push_back(i);
  def.indexes.push_back(std::move(primary));
  return def;
}

// Inserts the default login with the CRC password type into a freshly created USERS table. Each
// step runs only when the one before answered kOk, and once the cursor is opened it is closed on
// every path. The first failing status is answered.
dbe::Status AddDefaultUser(dbe::Database* db) {
  dbe::Cursor* c = nullptr;
  if (dbe::Status s = dbe::OpenTable(db, kUsersTable, false, false, &c); s != dbe::kOk) return s;
  dbe::Record r;
  dbe::Status s = dbe::InitRecord(c, &r);
  if (s == dbe::kOk) s = dbe::PutField(c, r, 1, dbe::Value::Text(kDefaultUser));
  if (s == dbe::kOk) s = dbe::PutField(c, r, 2, dbe::Value::Integer(kPassTypeCrc));
  if (s == dbe::kOk) s = dbe::InsertRecord(c, r, dbe::LockReq::None);
  if (s == dbe::kOk) s = dbe::SaveChanges(c);
  dbe::CloseCursor(c);
  return s;
}

}  // namespace

std::vector<dbe::TableDef> UserTableDefs() {
  using T = dbe::FieldType;
  return {
      Def(kUsersTable,
          {Field(kLoginName, T::String, kNameSize), Field(kPassType, T::Int32), Field(kPassHash, T::Int32),
           Field(kSecGroups, T::Blob)},
          1),
      Def(kGroupsTable, {Field(kGroupName, T::String, kNameSize), Field(kDisplay, T::String, kNameSize)}, 1),
      Def(kAccessTable,
          {Field(kModule, T::String, kNameSize), Field(kResource, T::String, kResourceSize),
           Field(kAction, T::String, kNameSize), Field(kIpAction, T::String, 1), Field(kIpAddr, T::Blob),
           Field(kEnforce, T::String, 1), Field(kGroups, T::Blob), Field(kUsers, T::Blob)},
          3),
      Def(kFieldsTable, {Field(kField, T::String, kNameSize), Field(kFieldAccess, T::String, 1)}, 1),
  };
}

// Creates each user table that is not there yet and leaves existing ones as they are. The default
// user is added only when USERS was created by this call, so a second run adds no duplicate. The
// first failure is answered at once: tables made before it stay made and are listed in created,
// which may be null.
dbe::Status CreateUserTables(dbe::Database* db, std::vector<std::string>* created) {
  for (const dbe::TableDef& def : UserTableDefs()) {
    bool exists = false;
    if (dbe::Status s = dbe::TableExists(db, def.name, &exists); s != dbe::kOk) return s;
    if (exists) continue;
    if (dbe::Status s = dbe::CreateTable(db, def, false); s != dbe::kOk) return s;
    if (created) created->push_back(def.name);
    if (def.name == kUsersTable) {
      if (dbe::Status s = AddDefaultUser(db); s != dbe::kOk) return s;
    }
  }
  return dbe::kOk;
}

}  // namespace lark::userdb
