// Refusing a second blank key in a unique index, which the storage's
// unique indexes let through.
#include "blank_keys.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "internal.h"
#include "rows.h"
#include "values.h"

namespace dbe::detail {
namespace {

// One unique index whose key of the values holds a NULL: the condition
// that matches an equal key (NULL matching NULL) with its values.
struct BlankKey {
  const IndexInfo* index = nullptr;
  Predicate match;
};

std::vector<BlankKey> BlankKeysOf(const TableInfo& t, const std::vector<Value>& values) {
  std::vector<BlankKey> keys;
  for (const IndexInfo& ix : t.indexes) {
    if (!ix.desc.unique && !ix.desc.primary) continue;
    std::vector<Bound> binds;
    binds.reserve(ix.cols.size());
    for (const KeyCol& k : ix.cols) binds.push_back(ToBound(t.fields[k.field], values[k.field]));
    if (std::none_of(binds.begin(), binds.end(), [](const Bound& b) { return b.null(); })) continue;
    BlankKey key{&ix, {}};
    for (const KeyCol& k : ix.cols)
      key.match.sql += (key.match.sql.empty() ? "" : " AND ") + k.expr + " IS ?";
    key.match.binds = std::move(binds);
    keys.push_back(std::move(key));
  }
  return keys;
}

// The record `rowid` (op "=") or every other one (op "<>").
Predicate RowidIs(const TableInfo& t, std::string_view op, std::int64_t rowid) {
  Predicate p;
  p.sql = t.rowid + " " + std::string(op) + " ?";
  p.binds.push_back(Bound::Int(rowid));
  return p;
}

// Whether a row matches `where`.
Status AnyRow(Cursor* c, const Predicate& where, bool* found) {
  std::int64_t n = 0;
  if (Status s = CountWhere(c, where, &n); s != kOk) return s;
  *found = n > 0;
  return kOk;
}

Status CheckKeys(Cursor* c, const std::vector<BlankKey>& keys, std::optional<std::int64_t> self) {
  const TableInfo& t = *c->table;
  for (const BlankKey& key : keys) {
    Predicate others = key.match;
    if (self) others.And(RowidIs(t, "<>", *self));
    bool taken = false;
    if (Status s = AnyRow(c, others, &taken); s != kOk) return s;
    if (!taken) continue;
    if (self) {
      // A record that shares its blank key with others (stored so before)
      // keeps it.
      Predicate own = key.match;
      own.And(RowidIs(t, "=", *self));
      bool held = false;
      if (Status s = AnyRow(c, own, &held); s != kOk) return s;
      if (held) continue;
    }
    return SetError(kKeyViolation, t.name, {}, "the blank key is taken in the index " + key.index->desc.name);
  }
  return kOk;
}

}  // namespace

Status WriteWithBlankKeys(Cursor* c, const std::vector<Value>& values, std::optional<std::int64_t> self,
                          const std::function<Status()>& write) {
  const std::vector<BlankKey> keys = BlankKeysOf(*c->table, values);
  if (keys.empty()) return write();
  Connection& conn = *c->conn;
  // The check and the write form one unit that no other writer enters.
  const bool unit = sqlite3_get_autocommit(conn.db) != 0;
  if (unit) {
    if (int rc = sqlite3_exec(conn.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      return Fail(conn, rc, c->table->name, "BEGIN IMMEDIATE");
    }
  }
  Status s = CheckKeys(c, keys, self);
  if (s == kOk) s = write();
  if (!unit) return s;
  if (s == kOk) {
    if (int rc = sqlite3_exec(conn.db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      s = Fail(conn, rc, c->table->name, "COMMIT");
    }
  }
  if (s != kOk && sqlite3_get_autocommit(conn.db) == 0) {
    sqlite3_exec(conn.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return s;
}

}  // namespace dbe::detail
