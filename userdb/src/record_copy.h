// Copying records between two tables of like fields, as typed values: a
// blank stays blank, a time keeps its milliseconds, a BLOB its bytes.
#pragma once

#include "table.h"

namespace lark::userdb {

// Every field of the source's current record into the target's buffer
// field of the same name (compared without case), when the target has one.
void CopyRecordFields(Table& source, Table& target);

}  // namespace lark::userdb
