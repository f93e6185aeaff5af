// SQL text run on a database: one statement per call, confined to the
// database's own tables. A statement that gives rows gives a cursor over a
// temporary copy of them.
//
// Refused (kSqlError): two statements in one text, ATTACH, DETACH, PRAGMA,
// VACUUM, ANALYZE, transaction control, writes to the storage layer's own
// tables, temporary objects, and extension loading. Text values are bytes:
// the SQL functions length(), substr() and instr() count bytes above 0x7F as
// UTF-8 characters, upper() and lower() change ASCII letters only; the
// engine itself never re-encodes.
#pragma once

#include <functional>
#include <string_view>

#include "dbe/cursor.h"
#include "dbe/engine.h"
#include "dbe/export.h"
#include "dbe/status.h"
#include "dbe/value.h"

namespace dbe {

// Called once for each parameter of the statement ("?", "?NNN", ":NAME",
// "@NAME" or "$NAME"), with its 1-based index and its name as written (""
// for a bare "?"). Answering false, or leaving *out blank, binds NULL.
using SqlBinder = std::function<bool(int index, std::string_view name, Value* out)>;

// Runs one statement. When it gives rows and `result` is not null, *result
// is a read-write cursor over a temporary table holding them (field types
// from the columns' declared types, else from the values); its changes are
// never stored anywhere. Otherwise the rows are read and dropped, and
// *result (when given) is null. The standard database has no folder to run
// SQL in (kNotSupported).
DBE_API Status ExecSql(Database* db, std::string_view text, Cursor** result,
                       const SqlBinder* binder = nullptr) noexcept;

// The database a cursor's table lives in (for SQL on "the cursor's
// database").
DBE_API Status GetCursorDatabase(Cursor* cursor, Database** out) noexcept;

}  // namespace dbe
