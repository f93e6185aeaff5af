// The catalog: how fields and indexes are kept in the storage file (the
// field type in the column's declared type, indexes named
// "<TABLE>$<INDEX>"), reading a table's description, and the statements
// that create tables and indexes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "dbe/schema.h"
#include "dbe/status.h"

namespace dbe::detail {

// One key column of an index as the cursor's predicates use it.
struct KeyCol {
  std::uint16_t field = 0;  // 0-based field index
  bool desc = false;
  bool nullable = true;
  std::string expr;    // quoted column, with the index's COLLATE for text
  std::string plain;   // quoted column alone
  bool plainOk = true;  // plain compares as the index does (row values)
};

struct IndexInfo {
  IndexDesc desc;       // as GetIndexDescs reports it
  std::string sqlName;  // the storage index's name
  std::vector<KeyCol> cols;
};

struct TableInfo {
  std::string name;       // as stored
  bool temp = false;      // a temporary table (an SQL result)
  std::string qualified;  // "main"."NAME" or "temp"."NAME"
  std::vector<FieldDesc> fields;
  std::vector<std::string> quoted;  // quoted column names by field index
  std::vector<IndexInfo> indexes;   // the primary index first
  int primary = -1;
  // The name of the record identity (normally "rowid").
  std::string rowid;
  // The identity, then every column (a BLOB as its length), in field order.
  std::string selectList;
};

// The field a declared column type stands for. Types the engine did not
// write are read by their affinity (integer: int32, real and numeric:
// float, text: string of 255, BLOB: binary BLOB).
FieldDesc FieldFromDecl(std::string_view decl, bool notNull);
// The declared type that keeps a field's type; kInvalidValue for sizes out
// of range.
Status DeclForField(const FieldDesc& f, std::string* decl);

// A table name as given, checked and without a ".db" or ".dbf" ending.
Status CleanTableName(std::string_view given, std::string* out);
// Splits a full path ("\" read as "/") into its folder (trailing "/") and
// table name.
bool SplitTablePath(std::string_view path, std::string* folder, std::string* table);

// The stored name of a table (found without case), or kNoSuchTable.
Status FindTable(Connection& c, std::string_view name, bool temp, std::string* stored);
Status LoadTable(Connection& c, std::string_view stored, bool temp, std::shared_ptr<TableInfo>* out);

// Statements that create a table and its indexes.
Status CreateTableSql(const TableDef& def, std::string_view name, std::vector<std::string>* sql);
Status CreateIndexSql(const TableInfo& table, const IndexDesc& index, std::string* sql);

}  // namespace dbe::detail
