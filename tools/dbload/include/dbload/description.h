// The table description dbload reads: plain text, one statement a line.
//
//   # a comment; blank lines are skipped
//   TABLE CITIES
//   FIELD NAME String 20          a field: name, dbe::FieldType name, size
//   FIELD POP Int32               (String and Bytes 1..255; Bcd precision
//   FIELD PRICE Bcd 10 2           and scale; Blob with its kind, default
//   FIELD NOTE Blob Memo           Memo; no size for the other types)
//   PRIMARY NAME                  the primary index: fields, comma-separated
//   INDEX BYPOP POP,NAME UNIQUE   a secondary index: name, fields, and any of
//                                  UNIQUE, NOCASE, DESCENDING
//   ROW<TAB>Rome<TAB>2800000       a record: values after "ROW", each after a
//                                  tab, for fields 1, 2, ... (missing ones
//                                  blank)
//   END
//
// Fields come first, then PRIMARY and the INDEX lines, then the rows. Type
// names and keywords are matched without case. Values are texts converted
// by field type as the cursors convert them; a memo value takes the escapes
// "\n", "\r" and "\0".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"

namespace lark::dbload {

struct DescribedRow {
  int line = 0;
  std::vector<std::string> values;
};

struct DescribedTable {
  int line = 0;  // of its TABLE statement
  dbe::TableDef def;
  std::vector<DescribedRow> rows;
};

struct DescriptionError {
  int line = 0;
  std::string text;
};

// The tables of a description, or the first error with its line.
std::optional<std::vector<DescribedTable>> ParseDescription(std::string_view text, DescriptionError* error);

}  // namespace lark::dbload
