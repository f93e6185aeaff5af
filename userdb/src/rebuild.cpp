// The rebuild of USERS that adds or removes a custom field: USERS is
// copied into TEMP with the new field definitions, re-created from TEMP
// and filled again, and FIELDS follows, all in one transaction that holds
// USERS exclusively. A failure leaves USERS, TEMP and FIELDS as they were;
// either way the module's USERS is opened again.
#include <exception>
#include <functional>
#include <optional>

#include "module_state.h"
#include "record_copy.h"
#include "support/text.h"
#include "userdb/names.h"
#include "userdb/schema.h"

namespace lark::userdb {
namespace {

constexpr std::string_view kTempTable = "TEMP";

// What a rebuild changes: a field added (keeping the indexes) or a field
// removed (keeping only the primary index), and the FIELDS step.
struct RebuildPlan {
  std::optional<dbe::FieldDesc> added;
  std::string removed;
  std::function<void()> fieldsStep;
};

void Fault(UserDb::State& s, RebuildStep step, const Table& table) {
  if (!s.fault) return;
  if (const dbe::Status st = s.fault(step, s.rebuildCount); st != dbe::kOk) table.Fail(st);
}

// Every record of `from` appended to `to`; the gauge follows every tenth.
void CopyAllRecords(UserDb::State& s, Table& from, Table& to) {
  for (bool more = from.First(); more; more = from.Next()) {
    ++s.rebuildCount;
    if (s.progress && s.rebuildCount % 10 == 0) s.progress->SetPos(static_cast<int>(s.rebuildCount));
    to.New();
    CopyRecordFields(from, to);
    to.Insert();
    Fault(s, RebuildStep::CopyRecord, to);
  }
}

void CreateTable(UserDb::State& s, const dbe::TableDef& def) {
  if (const dbe::Status st = dbe::CreateTable(s.db, def, true); st != dbe::kOk)
    throw EngineError(st, def.name);
}

// The primary unique index on LOGINNAME, created only when missing.
void EnsurePrimaryIndex(UserDb::State& s, Table& users) {
  Fault(s, RebuildStep::PrimaryIndex, users);
  for (const dbe::IndexDesc& i : users.Indexes()) {
    if (i.primary) return;
  }
  dbe::IndexDesc primary;
  primary.primary = true;
  primary.unique = true;
  primary.fields = {users.NeedField(kLoginName)};
  users.AddIndex(primary);
}

// Steps 2 to 4: USERS into TEMP, TEMP into a new USERS, FIELDS.
void RebuildSteps(UserDb::State& s, const RebuildPlan& plan) {
  Transaction tx(s.db);
  {
    Table users, temp;
    users.Open(s.db, kUsersTable, true);
    dbe::TableDef def;
    def.name = std::string(kTempTable);
    def.tableType = users.TableType();
    for (const dbe::FieldDesc& f : users.Fields()) {
      if (plan.removed.empty() || !EqualNoCase(f.name, plan.removed)) def.fields.push_back(f);
    }
    if (plan.added) {
      def.fields.push_back(*plan.added);
      def.indexes = users.Indexes();
    }
    CreateTable(s, def);
    temp.Open(s.db, kTempTable, true);
    CopyAllRecords(s, users, temp);
  }
  {
    Table temp, users;
    temp.Open(s.db, kTempTable, true);
    dbe::TableDef def;
    def.name = std::string(kUsersTable);
    def.tableType = temp.TableType();
    def.fields = temp.Fields();
    if (plan.added) def.indexes = temp.Indexes();
    CreateTable(s, def);
    users.Open(s.db, kUsersTable, true);
    CopyAllRecords(s, temp, users);
    EnsurePrimaryIndex(s, users);
  }
  plan.fieldsStep();
  tx.Commit();
}

// The whole rebuild with its progress window; step 5 runs whatever
// happened before it.
void Rebuild(UserDb::State& s, const RebuildPlan& plan) {
  Progress* progress = s.progress;
  const std::uint32_t count = s.users.RecordCount();
  if (progress) {
    progress->Caption("Rebuilding User File...");
    progress->SetPos(0);
    progress->SetMax(static_cast<int>(2 * count));
    progress->Show();
  }
  const ProgressShown shown(progress);
  s.rebuildCount = 0;
  s.users.Close();
  std::optional<DbError> failure;
  std::exception_ptr otherFailure;
  try {
    RebuildSteps(s, plan);
  } catch (const DbError& e) {
    failure = e;
  } catch (...) {
    otherFailure = std::current_exception();
  }
  if (progress) progress->SetPos(static_cast<int>(s.rebuildCount));
  try {
    s.OpenUsers();
  } catch (const DbError& e) {
    // Nothing runs on a half-open database.
    s.CloseAll();
    if (!failure) throw;
    throw DbError(failure->status(), e.table(), e.native(),
                  std::string(failure->what()) + "; then " + e.what());
  }
  if (failure) throw *failure;
  if (otherFailure) std::rethrow_exception(otherFailure);
}

}  // namespace

bool UserDb::AddUserField(std::string_view name, int size, int fieldType, char access) {
  State& s = s_->Begin();
  if (!ValidFieldName(name)) return s.Refuse(std::string(kFieldNameRule));
  if (IsFixedUserField(name)) return s.Refuse(UpperAscii(name) + " is a fixed field of USERS");
  if (s.users.Field(name)) return s.Refuse("USERS has a field " + std::string(name) + " already");
  dbe::FieldType type = dbe::FieldType::Unknown;
  switch (static_cast<UserFieldType>(fieldType)) {
    case UserFieldType::String:
    case UserFieldType::Number:
    case UserFieldType::Boolean:
    case UserFieldType::Date:
    case UserFieldType::Time:
      dbe::FieldTypeFromDatasetType(fieldType, &type);
      break;
  }
  if (type == dbe::FieldType::Unknown)
    return s.Refuse("a custom field is a String, Number, Boolean, Date or Time");
  if (type == dbe::FieldType::String && (size < 1 || size > 255)) {
    return s.Refuse("a String field holds 1 to 255 characters");
  }
  if (access != kFieldInit && access != kFieldWrite && access != kFieldFixed) {
    return s.Refuse("the access letter of a field is I, W or X");
  }
  RebuildPlan plan;
  dbe::FieldDesc added;
  added.name = std::string(name);
  added.type = type;
  added.units1 = type == dbe::FieldType::String ? static_cast<std::uint16_t>(size) : 0;
  plan.added = added;
  // A row left from an earlier field of the name gets the letter.
  plan.fieldsStep = [&s, name, access] { s.PutFieldsRow(name, access); };
  Rebuild(s, plan);
  return true;
}

bool UserDb::DeleteUserField(std::string_view name) {
  State& s = s_->Begin();
  if (IsFixedUserField(name)) return s.Refuse(UpperAscii(name) + " is a fixed field of USERS");
  const dbe::FieldDesc* column = s.users.Field(name);
  if (!column) {
    // Only a row left in FIELDS: nothing to rebuild.
    if (!s.FindFieldsRow(name)) return s.Refuse("USERS has no field " + std::string(name));
    do {
      s.fields.Delete();
    } while (s.FindFieldsRow(name));
    return true;
  }
  RebuildPlan plan;
  plan.removed = column->name;
  plan.fieldsStep = [&s, name] {
    while (s.FindFieldsRow(name)) s.fields.Delete();
  };
  Rebuild(s, plan);
  return true;
}

}  // namespace lark::userdb
