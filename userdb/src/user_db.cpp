// The user database module: opening and closing the four tables, and the
// helpers every routine shares.
#include <filesystem>

#include "module_state.h"
#include "platform/paths.h"
#include "support/text.h"
#include "userdb/schema.h"
#include "userdb/text_list.h"

namespace lark::userdb {
namespace {

// The alias of the data folder when registering with no alias given; kPageAlias is the page
// folder's alias.
constexpr std::string_view kLarkspireAlias = "LARKSPIRE";
constexpr std::string_view kPageAlias = "LARKDB";
constexpr std::string_view kPathParam = "PATH:";

// The folder as it exists, found without regard to case when it does not
// exist as written; with a trailing "/", so the engine reads it as a folder.
std::string FindFolder(std::string_view folder) {
  // An empty folder answers an empty string. Calling exists with an error code does not throw, and
  // an error counts as not existing.
  if (folder.empty()) return {};
  std::string path(folder);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (auto found = platform::ResolveNoCase(path)) path = *found;
  }
  return platform::WithTrailingSlash(path);
}

// Adds a persistent alias only when none of that name exists: an existing
// alias keeps its folder (a running server may read through it).
void AddAliasWhenMissing(std::string_view name, const std::string& folder) {
  std::string existing;
  // Only kNoSuchDatabase leads to adding the alias; any other answer, a failure included, leaves
  // things as they are. When absolute fails, the folder goes in as given.
  if (dbe::GetAliasPath(name, &existing) != dbe::kNoSuchDatabase) return;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(folder, ec).string();
  dbe::AddAlias(name, std::string(kPathParam) + (ec ? folder : absolute), true);
}

}  // namespace

Transaction::Transaction(dbe::Database* db) : db_(db) {
  if (dbe::Status s = dbe::BeginTransaction(db_); s != dbe::kOk) throw EngineError(s, "");
  active_ = true;
}

// active_ is cleared first, so a later Rollback does nothing whether or not the commit succeeded.
// A failed commit is rolled back here before it throws.
void Transaction::Commit() {
  active_ = false;
  if (dbe::Status s = dbe::CommitTransaction(db_); s != dbe::kOk) {
    dbe::RollbackTransaction(db_);
    throw EngineError(s, "");
  }
}

void Transaction::Rollback() noexcept {
  if (active_) dbe::RollbackTransaction(db_);
  active_ = false;
}

void NoCaseSet::Add(std::string_view text) { upper_.insert(UpperAscii(text)); }

bool NoCaseSet::Contains(std::string_view text) const { return upper_.contains(UpperAscii(text)); }

// Every routine starts here. The reason left by an earlier call is cleared, and a closed database
// throws Refusal with kInvalidHandle.
UserDb::State& UserDb::State::Begin() {
  reason.clear();
  if (!open) throw Refusal(dbe::kInvalidHandle, "", "the user database is not open");
  return *this;
}

// A refused insert cancels the edit and answers Refuse's result; on a key violation the message
// names what, as in "the user ANN exists already". SaveChanges runs only after a successful
// insert.
bool UserDb::State::Post(Table& table, const std::string& what) {
  if (const dbe::Status st = table.TryInsert(); st != dbe::kOk) {
    table.Cancel();
    if (st == dbe::kKeyViolation) return Refuse(what + " exists already");
    return Refuse(EngineError(st, table.name()).what());
  }
  table.SaveChanges();
  return true;
}

// Caches the numbers of the hash and group-list fields. A missing one throws, which makes the open
// fail.
void UserDb::State::OpenUsers() {
  users.Open(db, kUsersTable);
  passHash = users.NeedField(kPassHash);
  secGroups = users.NeedField(kSecGroups);
}

// Tables close before the database, and the engine exits last and only if it was started. Each
// step checks its flag, so a second call does no more.
void UserDb::State::CloseAll() noexcept {
  users.Close();
  groups.Close();
  access.Close();
  fields.Close();
  if (db) dbe::CloseDatabase(db);
  db = nullptr;
  if (engine) dbe::Exit();
  engine = false;
  open = false;
}

bool UserDb::State::FindUser(std::string_view name, bool lockForWrite) {
  return users.FindKey({dbe::Value::Text(UpperAscii(name))}, lockForWrite);
}

bool UserDb::State::FindFieldsRow(std::string_view name) {
  const std::uint16_t field = fields.NeedField(kField);
  for (bool more = fields.First(); more; more = fields.Next()) {
    if (EqualNoCase(fields.Text(field), name)) return true;
  }
  return false;
}

// A row that was found is written over in place; otherwise a new buffer is inserted. The letter is
// stored as a one-char string.
void UserDb::State::PutFieldsRow(std::string_view name, char letter) {
  const bool found = FindFieldsRow(name);
  if (!found) fields.New();
  fields.Write(found, [&] {
    fields.Put(fields.NeedField(kField), dbe::Value::Text(name));
    fields.Put(fields.NeedField(kFieldAccess), dbe::Value::Text(std::string(1, letter)));
  });
  fields.SaveChanges();
}

// With keys, an entry is kept only when its upper-cased form is a key of that table, and the
// others are dropped silently. Each lookup moves keys and replaces its record buffer.
std::vector<std::string> UserDb::State::ReadList(Table& table, std::uint16_t field, Table* keys,
                                                 std::string* dropped) {
  std::vector<std::string> entries = BlobToList(table.Text(field), dropped);
  if (!keys) return entries;
  std::vector<std::string> kept;
  for (std::string& e : entries) {
    if (keys->FindKey({dbe::Value::Text(UpperAscii(e))})) kept.push_back(std::move(e));
  }
  return kept;
}

// An empty list is stored as blank, not as zero bytes.
void UserDb::State::PutList(Table& table, std::uint16_t field, std::span<const std::string> entries) {
  const auto blob = ListToBlob(entries);
  if (!blob) {
    throw Refusal(dbe::kInvalidValue, table.name(),
                  table.name() + ": a list entry holding a carriage return or a NUL would split the list");
  }
  table.Put(field, blob->empty() ? dbe::Value::Blank()
                                 : dbe::Value::Bytes(std::vector<std::uint8_t>(blob->begin(), blob->end())));
}

// The display names of all groups, in table order, that are not in taken; the comparison ignores
// case.
std::vector<std::string> UserDb::State::OtherGroups(std::span<const std::string> taken) {
  NoCaseSet set;
  for (const std::string& t : taken) set.Add(t);
  std::vector<std::string> out;
  const std::uint16_t display = groups.NeedField(kDisplay);
  for (bool more = groups.First(); more; more = groups.Next()) {
    std::string d = groups.Text(display);
    if (!set.Contains(d)) out.push_back(std::move(d));
  }
  return out;
}

UserDb::UserDb(Progress* progress) : s_(std::make_unique<State>()) { s_->progress = progress; }

UserDb::~UserDb() { CloseUserDB(); }

void UserDb::SetProgress(Progress* progress) noexcept { s_->progress = progress; }

// The database name comes from one of three cases. Registering with no alias uses LARKSPIRE and
// adds the aliases of the data and page folders, which is skipped when Init fails. Registering
// with an alias uses that alias. Otherwise the data folder is the name.
bool UserDb::OpenUserDB(std::string_view alias, std::string_view dataFolder, std::string_view pageFolder,
                        bool registerAlias) {
  State& s = *s_;
  std::string name;
  const std::string data = FindFolder(dataFolder);
  if (registerAlias && alias.empty()) {
    name = std::string(kLarkspireAlias);
    if (dbe::Init() == dbe::kOk) {
      AddAliasWhenMissing(kLarkspireAlias, data);
      if (!pageFolder.empty()) AddAliasWhenMissing(kPageAlias, FindFolder(pageFolder));
      dbe::Exit();
    }
  } else if (registerAlias) {
    name = std::string(alias);
  } else {
    name = data;
  }
  CloseUserDB();
  s.name = name;
  s.reason.clear();
  try {
    if (dbe::Status st = dbe::Init(); st != dbe::kOk) throw EngineError(st, "");
    s.engine = true;
    if (dbe::Status st = dbe::OpenDatabase(name, &s.db); st != dbe::kOk) {
      // Reset so that CloseAll does not close a handle the engine did not give.
      s.db = nullptr;
      throw EngineError(st, name);
    }
    s.OpenUsers();
    s.groups.Open(s.db, kGroupsTable);
    s.access.Open(s.db, kAccessTable);
    s.module = s.access.NeedField(kModule);
    s.resource = s.access.NeedField(kResource);
    s.action = s.access.NeedField(kAction);
    s.ipAction = s.access.NeedField(kIpAction);
    s.enforce = s.access.NeedField(kEnforce);
    s.ruleGroups = s.access.NeedField(kGroups);
    s.ruleUsers = s.access.NeedField(kUsers);
    s.ipAddr = s.access.NeedField(kIpAddr);
    s.fields.Open(s.db, kFieldsTable);
    s.open = true;
  } catch (const DbError& e) {
    s.reason = e.what();
    s.CloseAll();
  }
  return s.open;
}

void UserDb::CloseUserDB() noexcept { s_->CloseAll(); }

bool UserDb::IsOpen() const noexcept { return s_->open; }

const std::string& UserDb::DatabaseName() const noexcept { return s_->name; }

const std::string& UserDb::Reason() const noexcept { return s_->reason; }

void UserDb::SetRebuildFault(RebuildFault fault) { s_->fault = std::move(fault); }

}  // namespace lark::userdb
