// Creating the described tables and their rows through the database engine,
// in one transaction.
#include "dbload/loader.h"

#include <vector>

#include "pluginlib/field_convert.h"
#include "pluginlib/unescape.h"

namespace lark::dbload {
namespace {

// The engine's own words for a failure, with its context.
std::string Why(dbe::Status s) {
  // The engine's detail is appended only when the last error it recorded carries this same status,
  // so a detail left over from an earlier call is not attached to an unrelated failure.
  std::string text(dbe::StatusMessage(s));
  dbe::ErrorInfo info;
  if (dbe::GetLastError(&info) == dbe::kOk && info.code == s && !info.native.empty()) text += " (" + info.native + ")";
  return text;
}

// The value a row's text puts into a field.
dbe::Status ToValue(const dbe::FieldDesc& field, const std::string& text, dbe::Value* out, std::string* why) {
  // Each case either returns a value built here or breaks out to the generic TextToValue at the
  // end. An empty text never reaches this function, because Create skips blank values.
  switch (field.type) {
    case dbe::FieldType::String:
      // A value that does not fit is refused, never cut.
      if (text.size() > field.units1) {
        *why = "the value is longer than the field's " + std::to_string(field.units1) + " characters";
        // Create prints this text in place of the engine's message. For example, "Romeo" in a
        // String 3 field gives "field NAME: the value is longer than the field's 3 characters".
        return dbe::kInvalidValue;
      }
      break;
    case dbe::FieldType::Blob:
      // Only memo kinds take escapes, so "Eternal\\ncity" is stored with a real line feed. The
      // buffer is one byte longer than the input, and n, the length UnescapeText returns, bounds
      // the value. Other BLOB kinds keep the text as written.
      if (field.blob == dbe::BlobKind::Memo || field.blob == dbe::BlobKind::FmtMemo) {
        std::vector<char> bytes(text.size() + 1);
        const std::size_t n = plugin::UnescapeText(text.c_str(), bytes.data());
        *out = dbe::Value::Text(std::string_view(bytes.data(), n));
      } else {
        *out = dbe::Value::Text(text);
      }
      return dbe::kOk;
    // Bytes fields take the text unchanged, escapes included, so "ab\\ncd" keeps its backslash.
    case dbe::FieldType::Bytes:
      *out = dbe::Value::Text(text);
      return dbe::kOk;
    case dbe::FieldType::Bcd: {
      // A number, as for a float field; the engine rounds it to the scale.
      dbe::FieldDesc asFloat = field;
      // Only the type is changed; the copied description keeps the field's sizes.
      asFloat.type = dbe::FieldType::Float;
      return plugin::convert::TextToValue(asFloat, text, out);
    }
    default:
      break;
  }
  return plugin::convert::TextToValue(field, text, out);
}

class Load {
 public:
  explicit Load(LoadResult* result) : result_(result) {}
  // The cursor is closed before its database, and an open transaction is rolled back before the
  // close. A failure after some tables were created therefore leaves none of them.
  ~Load() {
    if (cursor_) dbe::CloseCursor(cursor_);
    if (db_) {
      if (inTransaction_) dbe::RollbackTransaction(db_);
      dbe::CloseDatabase(db_);
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  // A table that already exists is only listed in kept, and its rows are unused. Every other table
  // is created and filled inside the one transaction. A failure returns with the transaction still
  // open and leaves the rollback to the destructor.
  bool Run(const std::string& folder, const std::vector<DescribedTable>& tables) {
    if (dbe::Status s = dbe::OpenDatabase(folder, &db_); s != dbe::kOk)
      return Fail(0, "cannot open the database folder " + folder + ": " + Why(s));
    if (dbe::Status s = dbe::BeginTransaction(db_); s != dbe::kOk) return Fail(0, "cannot begin: " + Why(s));
    // This is set only once the transaction has begun, so the destructor never rolls back one that
    // was not started.
    inTransaction_ = true;
    for (const DescribedTable& table : tables) {
      bool exists = false;
      if (dbe::Status s = dbe::TableExists(db_, table.def.name, &exists); s != dbe::kOk)
        return Fail(table.line, Why(s));
      if (exists) {
        result_->kept.push_back(table.def.name);
        continue;
      }
      if (!Create(table)) return false;
      result_->created.push_back(table.def.name);
    }
    if (dbe::Status s = dbe::CommitTransaction(db_); s != dbe::kOk) return Fail(0, "cannot commit: " + Why(s));
    // Cleared after the commit succeeds, so the destructor only closes the database.
    inTransaction_ = false;
    return true;
  }

 private:
  // Stores the description line (0 when no line applies) and the text. It returns false so that
  // callers can return its result directly.
  bool Fail(int line, std::string text) {
    result_->error = {line, std::move(text)};
    return false;
  }

  bool Create(const DescribedTable& table) {
    if (dbe::Status s = dbe::CreateTable(db_, table.def, false); s != dbe::kOk)
      return Fail(table.line, "cannot create the table " + table.def.name + ": " + Why(s));
    // The cursor is held in cursor_ so that a failing row leaves it for the destructor to close.
    if (dbe::Status s = dbe::OpenTable(db_, table.def.name, false, false, &cursor_); s != dbe::kOk)
      return Fail(table.line, Why(s));
    for (const DescribedRow& row : table.rows) {
      dbe::Record record;
      if (dbe::Status s = dbe::InitRecord(cursor_, &record); s != dbe::kOk) return Fail(row.line, Why(s));
      for (std::size_t i = 0; i < row.values.size(); ++i) {
        // An empty text leaves the field as InitRecord made it, blank.
        if (row.values[i].empty()) continue;  // blank
        const dbe::FieldDesc& field = table.def.fields[i];
        dbe::Value value;
        std::string why;
        dbe::Status s = ToValue(field, row.values[i], &value, &why);
        // A conversion that yields a blank value is not put either. Engine field numbers are
        // 1-based, hence i + 1. A message from ToValue, such as a value too long, takes precedence
        // over the engine's status text.
        if (s == dbe::kOk && !value.blank()) {
          s = dbe::PutField(cursor_, record, static_cast<std::uint16_t>(i + 1), value);
          if (s != dbe::kOk) why = Why(s);
        } else if (s != dbe::kOk && why.empty()) {
          why = Why(s);
        }
        if (s != dbe::kOk) return Fail(row.line, "field " + field.name + ": " + why);
      }
      // Key violations, such as a second blank primary key, show up here and are reported against
      // the row's line.
      if (dbe::Status s = dbe::InsertRecord(cursor_, record, dbe::LockReq::None); s != dbe::kOk)
        return Fail(row.line, Why(s));
    }
    // Closed for each table; the next Create opens its own cursor into cursor_.
    dbe::CloseCursor(cursor_);
    cursor_ = nullptr;
    return true;
  }

  LoadResult* result_;
  dbe::Database* db_ = nullptr;
  dbe::Cursor* cursor_ = nullptr;
  bool inTransaction_ = false;
};

}  // namespace

LoadResult LoadTables(const std::string& folder, const std::vector<DescribedTable>& tables) {
  LoadResult result;
  Load load(&result);
  result.ok = load.Run(folder, tables);
  // After a rollback, the created and kept lists no longer describe the folder, so they are
  // emptied. The error and ok stay as set.
  if (!result.ok) {
    result.created.clear();
    result.kept.clear();
  }
  return result;
}

}  // namespace lark::dbload
