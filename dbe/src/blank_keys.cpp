// Refusing a second blank key in a unique index, which the storage's
// unique indexes let through.
#include "blank_keys.h"

#include <algorithm>
#include <string>

#include "errors.h"
#include "internal.h"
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

// Whether the query answers a row.
Status Exists(Connection& c, const std::string& sql, const std::vector<Bound>& binds, std::string_view table,
              bool* found) {
  Stmt st;
  if (Status s = Prepare(c, sql, &st); s != kOk) return s;
  BindAll(st.get(), binds);
  const int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail(c, rc, table, sql);
  *found = rc == SQLITE_ROW;
  return kOk;
}

Status CheckKeys(Cursor* c, const std::vector<BlankKey>& keys, std::optional<std::int64_t> self) {
  const TableInfo& t = *c->table;
  for (const BlankKey& key : keys) {
    std::vector<Bound> binds = key.match.binds;
    std::string others = "SELECT 1 FROM " + t.qualified + " WHERE " + key.match.sql;
    if (self) {
      others += " AND " + t.rowid + " <> ?";
      binds.push_back(Bound::Int(*self));
    }
    bool taken = false;
    if (Status s = Exists(*c->conn, others + " LIMIT 1", binds, t.name, &taken); s != kOk) return s;
    if (!taken) continue;
    if (self) {
      bool own = false;
      const std::string sql =
          "SELECT 1 FROM " + t.qualified + " WHERE " + t.rowid + " = ? AND " + key.match.sql;
      binds.pop_back();
      binds.insert(binds.begin(), Bound::Int(*self));
      if (Status s = Exists(*c->conn, sql, binds, t.name, &own); s != kOk) return s;
      if (own) continue;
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
