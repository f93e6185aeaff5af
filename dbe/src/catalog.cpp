// The catalog: field types kept in declared column types, table and index
// descriptions read back from the storage file, and the DDL for them.
#include "catalog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "errors.h"
#include "platform/paths.h"
#include "support/text.h"

namespace dbe::detail {
namespace {

// An entry maps one declared type, spelled exactly as Normalise would produce it, to a field type,
// BLOB kind and storage length. FieldFromDecl matches a normalised declared type against decl.
// DeclForField takes the first entry with the field's type, or the entry with the field's BLOB
// kind for BLOBs, so each non-BLOB type should appear only once.
struct FixedType {
  std::string_view decl;
  FieldType type;
  BlobKind blob;
  std::uint16_t length;
};

// Declared types without a size, as the engine writes them.
constexpr std::array kFixedTypes = {
    FixedType{"DATE INT", FieldType::Date, BlobKind::None, 4},
    FixedType{"MEMO BLOB", FieldType::Blob, BlobKind::Memo, 10},
    FixedType{"BINARY BLOB", FieldType::Blob, BlobKind::Binary, 10},
    FixedType{"FMTMEMO BLOB", FieldType::Blob, BlobKind::FmtMemo, 10},
    FixedType{"GRAPHIC BLOB", FieldType::Blob, BlobKind::Graphic, 10},
    FixedType{"OLE BLOB", FieldType::Blob, BlobKind::Ole, 10},
    FixedType{"LOGICAL INT", FieldType::Logical, BlobKind::None, 2},
    FixedType{"SMALLINT", FieldType::Int16, BlobKind::None, 2},
    FixedType{"UINT16", FieldType::UInt16, BlobKind::None, 2},
    FixedType{"INT32", FieldType::Int32, BlobKind::None, 4},
    FixedType{"UINT32", FieldType::UInt32, BlobKind::None, 4},
    FixedType{"FLOAT", FieldType::Float, BlobKind::None, 8},
    FixedType{"TIME INT", FieldType::Time, BlobKind::None, 4},
    FixedType{"TIMESTAMP INT", FieldType::Timestamp, BlobKind::None, 8},
};

constexpr std::uint16_t kBcdLength = 34;
// The largest VARCHAR and BYTES BLOB size. Text columns read by affinity also get this size.
constexpr std::uint16_t kMaxStringSize = 255;
constexpr std::uint16_t kMaxBcdPrecision = 32;
constexpr std::size_t kMaxNameLength = 128;

// Upper case, blanks collapsed to one, none around parentheses or commas.
std::string Normalise(std::string_view decl) {
  std::string out;
  bool blank = false;
  for (char ch : decl) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      // Leading blanks are dropped because blank stays false while out is empty. This also means
      // out.back() below is only read when out has a character.
      blank = !out.empty();
      continue;
    }
    if (blank && ch != '(' && ch != ')' && ch != ',' && out.back() != '(' && out.back() != ',') out += ' ';
    blank = false;
    out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  return out;
}

// "WORD(a)" or "WORD(a,b)" followed by `tail`: the numbers, or false.
bool SizedType(std::string_view d, std::string_view word, std::string_view tail, int* a, int* b) {
  // The length test asks for at least "(", one character and ")" after the word. Callers pass an
  // empty tail, so nothing may follow the first ")".
  if (d.size() < word.size() + 3 || d.substr(0, word.size()) != word || d[word.size()] != '(') return false;
  std::size_t close = d.find(')', word.size());
  if (close == std::string_view::npos || d.substr(close + 1) != tail) return false;
  std::string_view inside = d.substr(word.size() + 1, close - word.size() - 1);
  std::size_t comma = inside.find(',');
  std::string_view first = inside.substr(0, comma);
  auto r = std::from_chars(first.data(), first.data() + first.size(), *a);
  // from_chars must consume the whole piece, so "", "2x" or "2.5" fail. A leading "-" parses, so
  // callers check the ranges themselves.
  if (r.ec != std::errc() || r.ptr != first.data() + first.size()) return false;
  *b = 0;
  if (comma != std::string_view::npos) {
    std::string_view second = inside.substr(comma + 1);
    auto r2 = std::from_chars(second.data(), second.data() + second.size(), *b);
    if (r2.ec != std::errc() || r2.ptr != second.data() + second.size()) return false;
  }
  return true;
}

// The storage layer's affinity rule for declared types the engine did not
// write.
FieldDesc ByAffinity(std::string_view d) {
  // The input is already upper-cased, so the searches ignore case, and INT is tested first. For
  // example, "BIGINT" becomes Int32, "NVARCHAR(40)" becomes a 255-character string with its size
  // ignored, "" or "BLOB" becomes a binary BLOB, and "DECIMAL(10,2)" becomes Float.
  FieldDesc f;
  if (d.find("INT") != std::string_view::npos) {
    f.type = FieldType::Int32;
    f.length = 4;
  } else if (d.find("CHAR") != std::string_view::npos || d.find("CLOB") != std::string_view::npos ||
             d.find("TEXT") != std::string_view::npos) {
    f.type = FieldType::String;
    f.units1 = kMaxStringSize;
    f.length = kMaxStringSize + 1;
  } else if (d.empty() || d.find("BLOB") != std::string_view::npos) {
    f.type = FieldType::Blob;
    f.blob = BlobKind::Binary;
    f.length = 10;
  } else {
    f.type = FieldType::Float;
    f.length = 8;
  }
  return f;
}

// A name is 1 to 128 bytes with no control byte or DEL. Quotes and other punctuation pass because
// names reach SQL through Quote.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7F;
  });
}

std::string_view SchemaOf(bool temp) { return temp ? "temp" : "main"; }

// The copy uses the byte count, so embedded zero bytes are kept. A NULL column gives an empty
// string.
std::string TextCol(const sqlite3_stmt* s, int col) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(const_cast<sqlite3_stmt*>(s), col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(const_cast<sqlite3_stmt*>(s), col)))
           : std::string();
}

// The column list of an index over fields (names and types by 0-based
// index).
Status IndexColumns(const std::vector<FieldDesc>& fields, const IndexDesc& index, std::string* cols) {
  // Key field numbers are 1-based. For example, fields {ID, NAME string} with keys {2,1},
  // caseInsensitive and descending give "\"NAME\" COLLATE NOCASE DESC, \"ID\" DESC". On an error,
  // cols may already hold part of the list.
  if (index.fields.empty()) return SetError(kInvalidValue, {}, {}, "an index needs key fields");
  for (std::size_t i = 0; i < index.fields.size(); ++i) {
    std::uint16_t n = index.fields[i];
    if (n < 1 || n > fields.size()) return SetError(kNoSuchField, {}, {}, "index field number out of range");
    const FieldDesc& f = fields[n - 1];
    if (f.type == FieldType::Blob) return SetError(kInvalidValue, {}, f.name, "a BLOB field cannot be a key");
    if (i) *cols += ", ";
    *cols += Quote(f.name);
    if (f.type == FieldType::String) *cols += index.caseInsensitive ? " COLLATE NOCASE" : " COLLATE BINARY";
    if (index.descending) *cols += " DESC";
  }
  return kOk;
}

Status IndexSql(std::string_view table, const std::vector<FieldDesc>& fields, const IndexDesc& index,
                std::string* sql) {
  // The storage index is named "<table>$<name>", with "PRIMARY" as the name of a primary index.
  // Other indexes may not be named PRIMARY, which keeps LoadTable's name-based primary detection
  // unambiguous.
  std::string engineName = index.primary ? std::string("PRIMARY") : index.name;
  if (!index.primary) {
    if (!ValidName(index.name) || lark::EqualNoCase(index.name, "PRIMARY")) {
      return SetError(kInvalidName, table, {}, "invalid index name");
    }
  } else {
    // A primary key must be fields 1..n in order, so {1,2} passes while {2} and {1,3} fail. An
    // empty list passes here but IndexColumns rejects it.
    for (std::size_t i = 0; i < index.fields.size(); ++i) {
      if (index.fields[i] != i + 1) {
        return SetError(kInvalidValue, table, {}, "the primary index must be on the first fields in order");
      }
    }
  }
  std::string cols;
  if (Status s = IndexColumns(fields, index, &cols); s != kOk) return s;
  const bool unique = index.primary || index.unique;
  *sql = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX \"main\"." +
         Quote(std::string(table) + "$" + engineName) + " ON " + Quote(table) + " (" + cols + ")";
  return kOk;
}

}  // namespace

// The checks run in order: VARCHAR, BCD TEXT, BYTES BLOB, the fixed table, then affinity. A type
// that fails a range check falls through. For example, "BCD TEXT(2,3)" has scale above precision,
// matches no fixed type, and reads by affinity as a 255-character string because it contains TEXT.
FieldDesc FieldFromDecl(std::string_view decl, bool notNull) {
  const std::string d = Normalise(decl);
  FieldDesc f;
  int a = 0, b = 0;
  if (d == "VARCHAR" || (SizedType(d, "VARCHAR", "", &a, &b) && a >= 1 && a <= kMaxStringSize)) {
    // A bare "VARCHAR" means the largest size.
    if (d == "VARCHAR") a = kMaxStringSize;
    f.type = FieldType::String;
    f.units1 = static_cast<std::uint16_t>(a);
    // For example, VARCHAR(20) gives units1 20 and length 21.
    f.length = static_cast<std::uint16_t>(a + 1);
    return f;
  }
  if (SizedType(d, "BCD TEXT", "", &a, &b) && a >= 1 && a <= kMaxBcdPrecision && b >= 0 && b <= a) {
    f.type = FieldType::Bcd;
    f.units1 = static_cast<std::uint16_t>(a);
    f.units2 = static_cast<std::uint16_t>(b);
    f.length = kBcdLength;
    f.required = notNull;
    return f;
  }
  if (SizedType(d, "BYTES BLOB", "", &a, &b) && a >= 1 && a <= kMaxStringSize) {
    f.type = FieldType::Bytes;
    f.units1 = static_cast<std::uint16_t>(a);
    f.length = static_cast<std::uint16_t>(a);
    f.required = notNull;
    return f;
  }
  for (const FixedType& t : kFixedTypes) {
    if (d == t.decl) {
      f.type = t.type;
      f.blob = t.blob;
      f.length = t.length;
      f.required = notNull;
      return f;
    }
  }
  f = ByAffinity(d);
  // String fields are never marked required. CreateTableSql declares every string NOT NULL DEFAULT
  // '' whatever its flag, so NOT NULL on a string says nothing about the field.
  f.required = notNull && f.type != FieldType::String;
  return f;
}

// The size bounds match the ones FieldFromDecl accepts, so a written declaration reads back as the
// same type. A BLOB with no kind is written as a binary BLOB. Types with no fixed entry and no
// case here fail.
Status DeclForField(const FieldDesc& f, std::string* decl) {
  switch (f.type) {
    case FieldType::String:
      if (f.units1 < 1 || f.units1 > kMaxStringSize) return SetError(kInvalidValue, {}, f.name, "string size");
      *decl = "VARCHAR(" + std::to_string(f.units1) + ")";
      return kOk;
    case FieldType::Bcd:
      if (f.units1 < 1 || f.units1 > kMaxBcdPrecision || f.units2 > f.units1) {
        return SetError(kInvalidValue, {}, f.name, "BCD precision or scale");
      }
      *decl = "BCD TEXT(" + std::to_string(f.units1) + "," + std::to_string(f.units2) + ")";
      return kOk;
    case FieldType::Bytes:
      if (f.units1 < 1 || f.units1 > kMaxStringSize) return SetError(kInvalidValue, {}, f.name, "bytes size");
      *decl = "BYTES BLOB(" + std::to_string(f.units1) + ")";
      return kOk;
    case FieldType::Blob: {
      BlobKind kind = f.blob == BlobKind::None ? BlobKind::Binary : f.blob;
      for (const FixedType& t : kFixedTypes) {
        if (t.type == FieldType::Blob && t.blob == kind) {
          *decl = std::string(t.decl);
          return kOk;
        }
      }
      break;
    }
    default:
      for (const FixedType& t : kFixedTypes) {
        if (t.type == f.type) {
          *decl = std::string(t.decl);
          return kOk;
        }
      }
      break;
  }
  return SetError(kInvalidValue, {}, f.name, "unknown field type");
}

// One ".dbf" or ".db" ending is removed without case, so "Orders.DB" becomes "Orders" and
// "a.db.db" becomes "a.db". Path separators, "." and ".." are refused, as are names beginning
// "sqlite_", which the storage layer reserves.
Status CleanTableName(std::string_view given, std::string* out) {
  std::string_view name = given;
  if (name.size() > 4 && lark::EqualNoCase(name.substr(name.size() - 4), ".dbf")) {
    name.remove_suffix(4);
  } else if (name.size() > 3 && lark::EqualNoCase(name.substr(name.size() - 3), ".db")) {
    name.remove_suffix(3);
  }
  if (!ValidName(name) || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || lark::StartsNoCase(name, "sqlite_")) {
    return SetError(kInvalidName, given, {}, "invalid table name");
  }
  out->assign(name);
  return kOk;
}

// For example, "C:\data\Orders.db" gives folder "C:/data/" and table "Orders.db", uncleaned. The
// call returns false when there is no slash or the path ends in one.
bool SplitTablePath(std::string_view path, std::string* folder, std::string* table) {
  std::string p = lark::platform::ToSlash(path);
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos || slash + 1 == p.size()) return false;
  *folder = p.substr(0, slash + 1);
  *table = p.substr(slash + 1);
  return true;
}

// The name is matched without case, and the stored spelling is returned for later exact use. A
// storage failure is kept apart from a missing table.
Status FindTable(Connection& c, std::string_view name, bool temp, std::string* stored) {
  const std::string sql = "SELECT name FROM \"" + std::string(SchemaOf(temp)) +
                          "\".sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
  Stmt st;
  if (Status s = Prepare(c, sql, &st); s != kOk) return s;
  Bind(st.get(), 1, Bound::Text(name));
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) {
    *stored = TextCol(st.get(), 0);
    return kOk;
  }
  if (rc != SQLITE_DONE) return Fail(c, rc, name, sql);
  return SetError(kNoSuchTable, name);
}

// The table is built in stages: the ordinary columns, a name for the record identity, the select
// list, then the indexes. Any storage error abandons the whole description.
Status LoadTable(Connection& c, std::string_view stored, bool temp, std::shared_ptr<TableInfo>* out) {
  auto t = std::make_shared<TableInfo>();
  t->name.assign(stored);
  t->temp = temp;
  t->qualified = "\"" + std::string(SchemaOf(temp)) + "\"." + Quote(stored);
  const Bound tableArg = Bound::Text(stored);
  const Bound schemaArg = Bound::Text(SchemaOf(temp));

  std::map<int, std::uint16_t> byCid;  // storage column id -> field index
  {
    Stmt st;
    const std::string sql = "SELECT cid, name, type, \"notnull\", hidden FROM pragma_table_xinfo(?1, ?2)";
    if (Status s = Prepare(c, sql, &st); s != kOk) return s;
    BindAll(st.get(), {tableArg, schemaArg});
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      // Hidden and generated columns are left out of the fields. byCid therefore maps storage
      // column ids, which keep gaps, to field indexes. For example, cids 0, 1 (generated) and 2
      // give byCid {0:0, 2:1}.
      if (sqlite3_column_int(st.get(), 4) != 0) continue;  // hidden or generated
      FieldDesc f = FieldFromDecl(TextCol(st.get(), 2), sqlite3_column_int(st.get(), 3) != 0);
      f.name = TextCol(st.get(), 1);
      f.number = static_cast<std::uint16_t>(t->fields.size() + 1);
      byCid[sqlite3_column_int(st.get(), 0)] = static_cast<std::uint16_t>(t->fields.size());
      t->quoted.push_back(Quote(f.name));
      t->fields.push_back(std::move(f));
    }
    if (rc != SQLITE_DONE) return Fail(c, rc, stored, sql);
  }
  // An unknown table yields no column rows, so it is reported as missing.
  if (t->fields.empty()) return SetError(kNoSuchTable, stored);

  // The name that reaches the record's identity, unless a column took it.
  std::string rowid;
  // The first of the three names not used by a column is chosen. For example, a table with a
  // column "rowid" uses "_rowid_".
  for (std::string_view candidate : {"rowid", "_rowid_", "oid"}) {
    bool taken = std::any_of(t->fields.begin(), t->fields.end(),
                             [&](const FieldDesc& f) { return lark::EqualNoCase(f.name, candidate); });
    if (!taken) {
      rowid = std::string(candidate);
      break;
    }
  }
  if (rowid.empty()) return SetError(kNotSupported, stored, {}, "the table has no usable record identity");
  {
    Stmt probe;
    // The SELECT with LIMIT 0 is only prepared, never stepped. It fails where the chosen name does
    // not resolve to a record identity. PrepareOnce keeps it out of the statement cache.
    if (PrepareOnce(c, "SELECT " + rowid + " FROM " + t->qualified + " LIMIT 0", &probe) != kOk) {
      return SetError(kNotSupported, stored, {}, "a table without record identity");
    }
  }
  t->selectList = rowid;
  for (std::size_t i = 0; i < t->fields.size(); ++i) {
    t->selectList += ", ";
    // Column k of a selected row is field k-1, because the identity comes first. A BLOB is read as
    // its length only. For example, "rowid, \"ID\", length(\"NOTE\")".
    t->selectList += t->fields[i].type == FieldType::Blob ? "length(" + t->quoted[i] + ")" : t->quoted[i];
  }
  t->rowid = rowid;

  std::vector<std::pair<std::string, bool>> names;  // index name, unique
  {
    Stmt st;
    const std::string sql = "SELECT name, \"unique\", partial FROM pragma_index_list(?1, ?2)";
    if (Status s = Prepare(c, sql, &st); s != kOk) return s;
    BindAll(st.get(), {tableArg, schemaArg});
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      // A partial index does not cover every record, so it is left out.
      if (sqlite3_column_int(st.get(), 2) != 0) continue;  // partial: not every record
      names.emplace_back(TextCol(st.get(), 0), sqlite3_column_int(st.get(), 1) != 0);
    }
    if (rc != SQLITE_DONE) return Fail(c, rc, stored, sql);
  }
  const std::string prefix = std::string(stored) + "$";
  for (const auto& [sqlName, unique] : names) {
    IndexInfo ix;
    ix.sqlName = sqlName;
    // The "<table>$" prefix is stripped without case. Indexes without it keep their full storage
    // name.
    ix.desc.name = lark::StartsNoCase(sqlName, prefix) ? sqlName.substr(prefix.size()) : sqlName;
    ix.desc.unique = unique;
    bool usable = true, allDesc = true;
    Stmt st;
    const std::string sql =
        "SELECT cid, \"desc\", coll FROM pragma_index_xinfo(?1, ?2) WHERE key = 1 ORDER BY seqno";
    if (Status s = Prepare(c, sql, &st); s != kOk) return s;
    BindAll(st.get(), {Bound::Text(sqlName), schemaArg});
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      auto it = byCid.find(sqlite3_column_int(st.get(), 0));
      if (it == byCid.end()) {
        usable = false;  // an expression or a hidden column
        continue;
      }
      const FieldDesc& f = t->fields[it->second];
      KeyCol k;
      k.field = it->second;
      k.desc = sqlite3_column_int(st.get(), 1) != 0;
      const std::string coll = TextCol(st.get(), 2);
      // Strings and required fields are taken to hold no NULL.
      k.nullable = !(f.type == FieldType::String || f.required);
      k.expr = t->quoted[it->second];
      k.plain = k.expr;
      if (f.type == FieldType::String) {
        // expr carries the index's own collation so comparisons follow the index order. plainOk is
        // cleared when the column's declared collation differs from the index's or cannot be read.
        // For example, a BINARY column under a NOCASE index gives plainOk false.
        k.expr += " COLLATE " + coll;
        // One NOCASE string key marks the whole index case-insensitive.
        if (lark::EqualNoCase(coll, "NOCASE")) ix.desc.caseInsensitive = true;
        const char* own = nullptr;
        if (sqlite3_table_column_metadata(c.db, std::string(SchemaOf(temp)).c_str(), t->name.c_str(),
                                          f.name.c_str(), nullptr, &own, nullptr, nullptr, nullptr) != SQLITE_OK ||
            !own || !lark::EqualNoCase(own, coll)) {
          k.plainOk = false;
        }
      }
      allDesc = allDesc && k.desc;
      ix.desc.fields.push_back(f.number);
      ix.cols.push_back(std::move(k));
    }
    if (rc != SQLITE_DONE) return Fail(c, rc, stored, sql);
    if (!usable || ix.cols.empty()) continue;
    // The index is reported descending only if every key column is DESC. Mixed orders are reported
    // ascending.
    ix.desc.descending = allDesc;
    bool firstFields = true;
    for (std::size_t i = 0; i < ix.desc.fields.size(); ++i) firstFields = firstFields && ix.desc.fields[i] == i + 1;
    // An index becomes the primary only if it is unique, on fields 1..n in order, named PRIMARY,
    // and the first such index. It goes to the front and primary becomes 0.
    if (unique && firstFields && lark::EqualNoCase(ix.desc.name, "PRIMARY") && t->primary < 0) {
      ix.desc.primary = true;
      ix.desc.name = "PRIMARY";
      t->primary = 0;
      t->indexes.insert(t->indexes.begin(), std::move(ix));
    } else {
      t->indexes.push_back(std::move(ix));
    }
  }
  // Only the non-primary indexes are sorted, by byte order, so "ByName" sorts before "byCity".
  std::sort(t->indexes.begin() + (t->primary >= 0 ? 1 : 0), t->indexes.end(),
            [](const IndexInfo& a, const IndexInfo& b) { return a.desc.name < b.desc.name; });
  *out = std::move(t);
  return kOk;
}

// The CREATE TABLE comes first, then one CREATE INDEX per index in def order, and they must run in
// that order. On an error, sql may already hold earlier statements. For example, ID Int32 required
// and NAME String 20 give: CREATE TABLE "main"."T" ("ID" INT32 NOT NULL, "NAME" VARCHAR(20) NOT
// NULL DEFAULT '').
Status CreateTableSql(const TableDef& def, std::string_view name, std::vector<std::string>* sql) {
  if (!def.tableType.empty() && !lark::EqualNoCase(def.tableType, kStandardTableType)) {
    return SetError(kNotSupported, name, {}, "unknown table type");
  }
  if (def.fields.empty()) return SetError(kInvalidValue, name, {}, "a table needs fields");
  std::string cols;
  for (std::size_t i = 0; i < def.fields.size(); ++i) {
    const FieldDesc& f = def.fields[i];
    if (!ValidName(f.name)) return SetError(kInvalidName, name, f.name, "invalid field name");
    // Field names must differ ignoring case. Each name is compared with all the names before it.
    for (std::size_t j = 0; j < i; ++j) {
      if (lark::EqualNoCase(def.fields[j].name, f.name)) {
        return SetError(kInvalidName, name, f.name, "two fields of one name");
      }
    }
    std::string decl;
    if (Status s = DeclForField(f, &decl); s != kOk) return SetError(s, name, f.name, "invalid field");
    if (i) cols += ", ";
    cols += Quote(f.name) + " " + decl;
    if (f.type == FieldType::String) {
      cols += " NOT NULL DEFAULT ''";
    } else if (f.required) {
      cols += " NOT NULL";
    }
  }
  sql->push_back("CREATE TABLE \"main\"." + Quote(name) + " (" + cols + ")");
  int primaries = 0;
  for (std::size_t i = 0; i < def.indexes.size(); ++i) {
    const IndexDesc& ix = def.indexes[i];
    if (ix.primary && ++primaries > 1) return SetError(kInvalidValue, name, {}, "two primary indexes");
    for (std::size_t j = 0; j < i; ++j) {
      const IndexDesc& other = def.indexes[j];
      // Any two primaries clash, and non-primaries clash by name ignoring case.
      bool same = (ix.primary && other.primary) ||
                  (!ix.primary && !other.primary && lark::EqualNoCase(ix.name, other.name));
      if (same) return SetError(kInvalidName, name, {}, "two indexes of one name");
    }
    std::string one;
    if (Status s = IndexSql(name, def.fields, ix, &one); s != kOk) return s;
    sql->push_back(std::move(one));
  }
  return kOk;
}

// The check covers only indexes LoadTable kept, so partial and expression indexes are not compared
// here.
Status CreateIndexSql(const TableInfo& table, const IndexDesc& index, std::string* sql) {
  for (const IndexInfo& ix : table.indexes) {
    if (index.primary ? ix.desc.primary : lark::EqualNoCase(ix.desc.name, index.name)) {
      return SetError(kInvalidName, table.name, {}, "the index exists");
    }
  }
  return IndexSql(table.name, table.fields, index, sql);
}

}  // namespace dbe::detail
