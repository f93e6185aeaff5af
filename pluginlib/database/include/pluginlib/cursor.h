// A Cursor: the library's handle on one table of the current session slot
// (session_pool.h). It clones the session's cached engine cursor and keeps
// the record buffer, the key buffer, the record lock, the filter, the
// master/detail links and the named bookmarks. Or it wraps the result of an
// SQL statement (a temporary table, which takes no locks).
//
// A cursor belongs to the thread that holds its slot. Construction,
// destruction, Next and index switches run under the pool lock. Check
// OpenStatus() after construction: a cursor that did not open is only
// destroyed. Every operation answers a status (0, the engine's, or the
// library's 10756, 9985, 9986) and keeps it as LastStatus().
//
// Field numbers start at 1; 0 means no such field.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/dbe.h"
#include "pluginlib/blob_text.h"
#include "pluginlib/book_list.h"
#include "pluginlib/counted.h"
#include "pluginlib/filter_buffer.h"
#include "pluginlib/filter_fields.h"
#include "pluginlib/session_pool.h"

namespace lark::plugin {

class ParamResolver;  // pluginlib/expr_type.h

// The SQL text of the statement form of the constructor.
struct SqlText {
  std::string_view text;
};

// Conditions of the key searches.
enum KeyCondition : int { kKeyEqual = 0, kKeyGreater = 1, kKeyGreaterOrEqual = 2 };

class Cursor : public FilterFieldLookup {
 public:
  static constexpr int kLockTries = 80;
  static constexpr std::chrono::milliseconds kLockPause{100};

  // Opens a table of the current slot: a clone of its cached cursor, on the
  // named index when one is given, at the beginning.
  Cursor(std::string_view table, bool readOnly, std::string_view database, std::string_view index = {}) noexcept;
  // Wraps an engine cursor that exists already (an SQL result), which the
  // Cursor then owns and closes.
  Cursor(DatabaseType* database, dbe::Cursor* engineCursor, bool saveChanges) noexcept;
  // Runs the statement on the current slot's database and wraps its result;
  // kLibFailure when it gives no rows cursor. The binder, when given, binds
  // the statement's parameters (dbe/sql.h).
  Cursor(SqlText sql, std::string_view database, const dbe::SqlBinder* binder = nullptr) noexcept;
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  dbe::Status OpenStatus() const noexcept { return openStatus_; }
  dbe::Status LastStatus() const noexcept { return last_; }
  dbe::Cursor* Handle() const noexcept { return handle_; }
  const TableType* Table() const noexcept { return table_; }
  // True for a cursor with a table description of its own (an SQL result).
  bool OwnsTable() const noexcept { return static_cast<bool>(ownTable_); }
  const dbe::Record& RecordBuffer() const noexcept { return record_; }

  // ---- Fields ----
  std::uint16_t FieldCount() const noexcept;
  // Binary search of the name index without case.
  std::uint16_t FieldNumber(std::string_view name) const noexcept;
  // The value in the engine's native form (a BLOB as its bytes); a blank
  // value, a failed read and field 0 give the empty value (field 0 also
  // sets 9986).
  const dbe::Value& GetField(std::uint16_t n) noexcept;
  const dbe::Value& GetFieldByName(std::string_view name) noexcept;
  bool IsBlank(std::uint16_t n) noexcept;
  bool IsBlankByName(std::string_view name) noexcept;
  std::uint16_t FieldType(std::uint16_t n) const noexcept;
  std::uint16_t FieldSize(std::uint16_t n) const noexcept;
  std::uint16_t FieldTypeByName(std::string_view name) const noexcept;
  std::uint16_t FieldSizeByName(std::string_view name) const noexcept;
  // The value as text: strings as stored, dates and timestamps as day
  // numbers, logicals "1" or "", integers in decimal, floats whole as
  // integers else with 6 significant digits, times as seconds of the day;
  // BLOB, BCD and bytes fields "". Blank gives "".
  std::string GetFieldText(std::uint16_t n) noexcept;
  std::string GetFieldTextByName(std::string_view name) noexcept;
  // Puts a text into field n of the record buffer; no text puts a blank.
  // With convert the text is converted by field type (strings cut to the
  // field's size, dates from m/d/y or a day number, logicals from T, Y or
  // 1, numbers, times from h:m:s; an empty text is a blank for dates,
  // numbers and times); without it the text goes in as a text. A value
  // the field cannot hold answers the engine's "invalid value". After a
  // good put, post writes the record (ModifyRecord freeing the lock) and
  // unlock releases the lock in any case. 9985 without a field.
  dbe::Status PutField(std::uint16_t n, std::optional<std::string_view> text, bool post = false,
                       bool unlock = false, bool convert = true) noexcept;
  dbe::Status PutFieldByName(std::string_view name, std::optional<std::string_view> text, bool post = false,
                             bool unlock = false, bool convert = true) noexcept;

  // ---- Records and locks ----
  dbe::Status InitRecord() noexcept;
  dbe::Status InsertRecord(bool release) noexcept;
  dbe::Status ModifyRecord(bool unlock, bool freeLock) noexcept;
  dbe::Status DeleteRecord() noexcept;
  // Reads the current record with a write lock, retrying while another
  // holder answers 10241 (80 tries, 100 ms apart); while a SessionNoWait
  // lives on the calling thread the one try is all. Nothing when already
  // locked or on a temporary table.
  dbe::Status LockRecord() noexcept;
  // Saves changes when changed, releases the lock.
  dbe::Status UnlockRecord() noexcept;
  dbe::Status SaveChanges() noexcept;
  dbe::Status ForceReread() noexcept;
  dbe::Status GetRecordCount(std::uint32_t* count) noexcept;
  std::uint32_t RecordCount() noexcept;

  // ---- Moving (each releases a held record lock first; the details
  // follow a successful move) ----
  dbe::Status SetToBegin() noexcept;
  dbe::Status SetToEnd() noexcept;
  // lock false reads the record into the buffer; true locks and reads it.
  dbe::Status Next(bool lock = false) noexcept;
  dbe::Status Prior(bool lock = false) noexcept;
  dbe::Status Relative(std::int32_t offset, bool lock = false) noexcept;
  bool Eof() noexcept;
  bool Bof() noexcept;
  // Reads the record whose first key field equals the text (converted to
  // the field's type); on failure the cursor stands at the end.
  dbe::Status FindKey(std::string_view key, bool lock = false) noexcept;
  // Positions at the first key field given as text (condition: KeyCondition).
  dbe::Status SetToKeyText(std::string_view key, int condition) noexcept;
  // Positions at the key of the first nFields key fields of the record
  // buffer (0: all).
  dbe::Status SetToKey(int condition, std::uint16_t nFields) noexcept;
  dbe::Status GetRecordForKey(std::uint16_t nFields) noexcept;
  // The current record's key (also kept as KeyBuffer()).
  dbe::Status ExtractKey() noexcept;
  const dbe::Key& KeyBuffer() const noexcept { return key_; }
  dbe::Status SetRange(const dbe::RangeEnd* low, const dbe::RangeEnd* high) noexcept;
  dbe::Status ResetRange() noexcept;
  // kLibFailure when the cursor is not open or no index is named.
  dbe::Status SwitchToIndex(std::string_view index, bool keepCurrent) noexcept;
  dbe::Status GetBookmark(std::string_view name) noexcept;
  dbe::Status SetToBookmark(std::string_view name, bool lock = false) noexcept;

  // ---- Filters ----
  // No text or an empty one drops the active filter. A non-empty text is
  // compiled against this cursor's fields (with `params`, "[name]" in it is
  // a parameter whose value is one constant operand, never filter text),
  // added to the engine cursor and activated; only then is the previous
  // filter dropped. On any failure (kLibFailure when the text does not
  // compile, else the engine's status) the previous filter, or none, stays
  // active with its text. A caller that must not show an unfiltered or
  // differently filtered cursor after a failure makes it unusable itself.
  dbe::Status ActivateFilter(std::optional<std::string_view> text, ParamResolver* params = nullptr) noexcept;
  // The text of the active filter ("" for none).
  const std::string& FilterText() const noexcept { return filterText_; }

  // ---- Links ----
  dbe::Status BeginLinkMode() noexcept;
  dbe::Status EndLinkMode() noexcept;
  // Links detail to this master on one field each (kLibFailure when either
  // is missing); the detail joins this cursor's details, not owned.
  dbe::Status LinkDetail(std::string_view masterField, Cursor* detail, std::string_view detailField) noexcept;
  dbe::Status UnlinkDetail(Cursor* detail) noexcept;
  dbe::Status UnlinkDetails() noexcept;
  const std::vector<Cursor*>& Details() const noexcept { return details_; }
  void SetFollowDetails(bool on) noexcept { followDetails_ = on; }

  // ---- BLOBs ----
  // Reads BLOB field n of the record buffer whole into blob; with
  // splitLines also into lines.
  dbe::Status OpenBlob(std::uint16_t n, BlobText& blob, bool splitLines, bool readWrite = false) noexcept;
  // Stores blob's text as the field's whole content in the record buffer.
  dbe::Status PutBlob(BlobText& blob) noexcept;
  dbe::Status CloseBlob(BlobText& blob, bool free) noexcept;
  // Block access to BLOB field n of the record buffer, for contents too
  // large to hold whole: open it, read or write ranges, free it. A read
  // copies up to out.size() bytes from offset and sets *got; it answers 0
  // when they all came and 8711 (end of the BLOB) when fewer did.
  dbe::Status OpenBlobField(std::uint16_t n, bool readWrite) noexcept;
  dbe::Status ReadBlobRange(std::uint16_t n, std::uint32_t offset, std::span<char> out, std::uint32_t* got) noexcept;
  dbe::Status WriteBlobRange(std::uint16_t n, std::uint32_t offset, std::string_view data) noexcept;
  dbe::Status FreeBlobField(std::uint16_t n) noexcept;

  // FilterFieldLookup: the fields a filter text may name.
  std::optional<FilterFieldInfo> Find(std::string_view name) const override;

 private:
  void Construct(dbe::Status status) noexcept;
  void FinishOpen() noexcept;
  dbe::Status Done(dbe::Status s) noexcept { return last_ = s; }
  dbe::Status AfterMove(dbe::Status s, bool lock) noexcept;
  dbe::Record* MoveTarget(bool lock) noexcept;
  dbe::Key TextKey(std::string_view text) noexcept;
  void FollowDetails() noexcept;
  void DropFilter() noexcept;
  const dbe::FieldDesc* Desc(std::uint16_t n) const noexcept;

  dbe::Cursor* handle_ = nullptr;
  TableType* table_ = nullptr;
  CountedPtr<TableType> ownTable_;
  bool saveChanges_ = true;
  dbe::Status openStatus_ = kLibFailure;
  dbe::Status last_ = dbe::kOk;
  dbe::Record record_;
  dbe::Key key_;
  bool locked_ = false;
  bool changed_ = false;
  dbe::Filter* filter_ = nullptr;
  std::string filterText_;
  FilterBuffer filterBuffer_;
  bool linkMode_ = false;
  std::vector<Cursor*> details_;
  Cursor* master_ = nullptr;
  bool followDetails_ = true;
  BookList books_;
  std::vector<dbe::Value> fieldValues_;
};

}  // namespace lark::plugin
