// Descriptions of tables: field and index descriptors, a table definition
// for creating one, and the properties of an open cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/value.h"

namespace dbe {

// The one table type the engine reports.
inline constexpr std::string_view kStandardTableType = "STANDARD";

// A field. Read from a table, every member is filled. For creating a table
// the engine reads name, type, blob (for BLOB fields), units1 (string size
// 1..255, bytes size 1..255, BCD precision 1..32), units2 (BCD scale) and
// required; number and length are ignored.
//
// Descriptor lengths: string size + 1; date, int32, uint32, time 4; BLOB
// 10; logical, int16, uint16 2; float, timestamp 8; BCD 34; bytes its size.
// A string is never required (its blank is the empty text).
struct FieldDesc {
  std::uint16_t number = 0;  // 1-based
  std::string name;
  FieldType type = FieldType::Unknown;
  BlobKind blob = BlobKind::None;
  std::uint16_t units1 = 0;
  std::uint16_t units2 = 0;
  std::uint16_t length = 0;
  bool required = false;
};

// An index: its name (matched without case), its key fields in order (field
// numbers, 1-based) and its flags. The primary index is unique and keyed on
// the first fields of the table, in order; its name reads back "PRIMARY".
struct IndexDesc {
  std::string name;
  std::vector<std::uint16_t> fields;
  bool primary = false;
  bool unique = false;
  bool descending = false;
  bool caseInsensitive = false;
};

// A table to create: its name (a ".db" or ".dbf" ending is dropped), the
// table type (empty or "STANDARD"), its fields in order and its indexes.
struct TableDef {
  std::string name;
  std::string tableType;
  std::vector<FieldDesc> fields;
  std::vector<IndexDesc> indexes;
};

// An open cursor. The index is the cursor's current one ("" for record
// order); keyFieldCount is its number of key fields. Every table has
// sequence numbers. A temporary table (an SQL result) takes no locks and
// disappears when its cursor closes.
struct CursorProps {
  std::string tableName;
  std::string tableType;
  std::string indexName;
  std::uint16_t fieldCount = 0;
  std::uint16_t keyFieldCount = 0;
  bool seqNums = true;
  bool temporary = false;
  bool readOnly = false;
  bool exclusive = false;
};

}  // namespace dbe
