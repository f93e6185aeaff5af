// The per-session caches of databases and tables, the table set-up every
// Cursor reads, and SQL without a result.
#include <linux/limits.h>

#include <algorithm>

#include "platform/paths.h"
#include "pool_state.h"
#include "support/text.h"

namespace lark::plugin {

using pool::SessionSlot;
using pool::State;
using pool::ValidSlot;

namespace {

// Used only when the slot was acquired with wait. Opening the database is then retried up to ten
// times, one second apart.
constexpr int kDatabaseRetries = 10;
constexpr std::chrono::milliseconds kTableRetryPause{1000};
// The engine property that marks databases whose tables open one way only.
constexpr std::uint32_t kOneWayProperty = 0x04040005;

// Either kind of slash marks a folder path rather than a database name.
bool IsFolder(std::string_view database) {
  return database.find('/') != std::string_view::npos || database.find('\\') != std::string_view::npos;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // ASCII-only upper-casing, compared as unsigned characters.
    auto up = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return up(x) < up(y);
  });
}

// Maps kOk to kLibFailure, so a failure path never reports success. This happens, for example,
// with an empty table name after the database opened.
dbe::Status Failed(dbe::Status s) { return s == dbe::kOk ? kLibFailure : s; }

}  // namespace

dbe::Status GetDatabasePtr(DatabaseType** out, std::string_view name, int n) {
  *out = nullptr;
  if (!ValidSlot(n)) return kLibFailure;
  auto& st = State();
  std::lock_guard lock(st.lock);
  SessionSlot& slot = st.slots[static_cast<std::size_t>(n)];
  if (!slot.session) return kLibFailure;
  // Cached databases are matched by name without case.
  for (auto& d : slot.databases) {
    if (EqualNoCase(d->name, name)) {
      *out = d.get();
      return dbe::kOk;
    }
  }
  dbe::Database* handle = nullptr;
  if (dbe::Status s = dbe::OpenDatabase(name, &handle); s != dbe::kOk) return s;
  auto entry = MakeCounted<DatabaseType>("GetDatabasePtr");
  // If the entry cannot be made, the just-opened handle is closed so it is not left open.
  if (!entry) {
    dbe::CloseDatabase(handle);
    return kLibFailure;
  }
  entry->name = std::string(name);
  entry->handle = handle;
  *out = entry.get();
  // Inserted at the front, keeping the list newest first.
  slot.databases.insert(slot.databases.begin(), std::move(entry));
  return dbe::kOk;
}

dbe::Status GetTablePtr(TableType** out, std::string_view table, bool readOnly, std::string_view database) {
  *out = nullptr;
  std::string folder;
  if (IsFolder(database)) {
    folder = platform::WithTrailingSlash(platform::ToSlash(database));
    // A path that does not fit is refused; cutting it could name another
    // folder's table.
    if (folder.size() + table.size() >= PATH_MAX) {
      MarkCurrentSessionSlotBad();
      return kLibFailure;
    }
    // With a folder, the database name is emptied and the folder becomes part of the table path.
    database = {};
  }
  auto& st = State();
  // The current session must be a pool slot; otherwise the call fails and counts an error.
  const int n = CurrentSessionSlot();
  if (n == 0) {
    std::lock_guard lock(st.lock);
    ++st.errors;
    return kLibFailure;
  }
  SessionSlot& slot = st.slots[static_cast<std::size_t>(n)];
  DatabaseType* db = nullptr;
  dbe::Status s = GetDatabasePtr(&db, database, n);
  for (int i = 0; s != dbe::kOk && slot.wait && i < kDatabaseRetries; ++i) {
    DatabaseSleep(kTableRetryPause);
    s = GetDatabasePtr(&db, database, n);
  }
  // An empty table name fails only after the database lookup, and it marks the slot bad.
  if (s != dbe::kOk || table.empty()) {
    MarkSessionSlotBad(n);
    return Failed(s);
  }
  std::lock_guard lock(st.lock);
  for (auto& t : slot.tables) {
    // The cache key is database, read-only flag, folder and name without case. So read-only and
    // writable opens of one table are separate entries.
    if (t->database == db && t->readOnly == readOnly && t->folder == folder && EqualNoCase(t->name, table)) {
      *out = t.get();
      return dbe::kOk;
    }
  }
  auto entry = MakeCounted<TableType>("GetTablePtr");
  if (!entry) {
    MarkSessionSlotBad(n);
    return kLibFailure;
  }
  std::uint16_t oneWay = 0;
  // Every table of this engine opens both ways; the answer is only asked.
  (void)dbe::GetDatabaseProp(db->handle, kOneWayProperty, &oneWay, sizeof oneWay);
  const std::string path = folder.empty() ? std::string(table) : folder + std::string(table);
  s = dbe::OpenTable(db->handle, path, readOnly, false, &entry->cursor);
  if (s == dbe::kOk) {
    entry->database = db;
    entry->name = std::string(table);
    entry->folder = folder;
    entry->readOnly = readOnly;
    // If the set-up fails, the cursor is closed and the entry is dropped, never cached.
    if (!InitTable(*entry)) {
      dbe::CloseCursor(entry->cursor);
      entry->cursor = nullptr;
      s = kLibFailure;
    }
  }
  if (s != dbe::kOk) {
    MarkSessionSlotBad(n);
    return Failed(s);
  }
  *out = entry.get();
  slot.tables.insert(slot.tables.begin(), std::move(entry));
  return dbe::kOk;
}

bool InitTable(TableType& table) {
  if (dbe::GetCursorProps(table.cursor, &table.props) != dbe::kOk) {
    table.props = {};
    return false;
  }
  if (dbe::GetFieldDescs(table.cursor, &table.fields) != dbe::kOk) return false;
  table.nameIndex.resize(table.fields.size());
  // Field numbers are 1-based.
  for (std::size_t i = 0; i < table.fields.size(); ++i) table.nameIndex[i] = static_cast<std::uint16_t>(i + 1);
  // nameIndex ends up listing field numbers in case-insensitive name order.
  std::sort(table.nameIndex.begin(), table.nameIndex.end(), [&](std::uint16_t a, std::uint16_t b) {
    return LessNoCase(table.fields[a - 1u].name, table.fields[b - 1u].name);
  });
  return true;
}

dbe::Status ExecSql(std::string_view sql, std::string_view database, const dbe::SqlBinder* binder) {
  DatabaseType* db = nullptr;
  // Uses the current slot. With none, slot 0 fails ValidSlot and the call returns kLibFailure.
  if (dbe::Status s = GetDatabasePtr(&db, database, CurrentSessionSlot()); s != dbe::kOk) return s;
  return dbe::ExecSql(db->handle, sql, nullptr, binder);
}

}  // namespace lark::plugin
