// A table of the user database opened through the engine's own calls: one
// cursor with its current record, its field definitions looked up by name,
// and every failure raised as DbError. Closed when the object goes. Only
// userdb's routines use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"

namespace lark::userdb {

class Table {
 public:
  Table() = default;
  ~Table() { Close(); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens the table (for exclusive use when asked); raises the engine's
  // error. TryOpen answers the status instead.
  void Open(dbe::Database* db, std::string_view name, bool exclusive = false);
  dbe::Status TryOpen(dbe::Database* db, std::string_view name, bool exclusive = false) noexcept;
  void Close() noexcept;
  bool IsOpen() const noexcept { return cursor_ != nullptr; }
  const std::string& name() const noexcept { return name_; }

  // The definitions. A field is found by name without regard to case;
  // FieldNo answers 0 and Field null when there is none, NeedField raises
  // kNoSuchField.
  const std::vector<dbe::FieldDesc>& Fields() const noexcept { return fields_; }
  std::uint16_t FieldNo(std::string_view field) const noexcept;
  const dbe::FieldDesc* Field(std::string_view field) const noexcept;
  std::uint16_t NeedField(std::string_view field) const;
  std::vector<dbe::IndexDesc> Indexes();
  std::string TableType();
  std::uint32_t RecordCount();

  // Moves; each reads the record reached into record(). False when there
  // is none (no record of the key, the end of the table).
  bool FindKey(const dbe::Key& key, bool lockForWrite = false);
  bool FindNearest(const dbe::Key& key);
  bool First();
  bool Next();
  bool Last();

  // The current record buffer: the record last read, or a new one.
  dbe::Record& record() noexcept { return record_; }
  // A field's typed value (a BLOB whole, as bytes); a blank answers Blank.
  dbe::Value Get(std::uint16_t n);
  // A string field's text, or a BLOB field's bytes; "" for a blank.
  std::string Text(std::uint16_t n);

  // Writing: a blank new record, field values, and the record stored. The
  // Try forms answer the engine's status for callers that turn a refused
  // write into a result.
  void New();
  void Put(std::uint16_t n, const dbe::Value& value);
  dbe::Status TryPut(std::uint16_t n, const dbe::Value& value) noexcept;
  void Insert();
  dbe::Status TryInsert() noexcept;
  // Writes the buffer over the current record and releases its lock.
  void Modify();
  dbe::Status TryModify() noexcept;
  void Delete();
  // Drops the record locks the cursor holds (a cancelled edit).
  void Cancel() noexcept;
  // Runs `puts` on the buffer and stores it, over the current record when
  // `existing`, else as a new one; on any failure the edit is cancelled
  // and the failure goes on.
  template <class Puts>
  void Write(bool existing, Puts&& puts) {
    try {
      puts();
      if (existing) {
        Modify();
      } else {
        Insert();
      }
    } catch (...) {
      Cancel();
      throw;
    }
  }
  void SaveChanges();
  void AddIndex(const dbe::IndexDesc& index);

  // Raises the engine's error for a failed call on this table.
  [[noreturn]] void Fail(dbe::Status status) const;

 private:
  void Check(dbe::Status status) const {
    if (status != dbe::kOk) Fail(status);
  }
  // kOk and true for a record read, false at the end or for no record.
  bool Read(dbe::Status status);

  dbe::Cursor* cursor_ = nullptr;
  std::string name_;
  std::vector<dbe::FieldDesc> fields_;
  dbe::Record record_;
};

}  // namespace lark::userdb
