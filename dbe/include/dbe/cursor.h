// Cursors: a table opened in a database, moved in the order of its current
// index, with record buffers, keys, ranges, bookmarks, counts, record
// locks, master/detail links, filters and BLOB fields.
//
// Positions. A cursor stands at the beginning (before the first record), at
// the end (after the last), on a record, or at a crack between two records.
// GetNext, GetPrior and GetRelative read a record or answer kEof / kBof and
// stay at the end / beginning. GetRecord answers kBof at the beginning, kEof
// at the end and kNoCurrentRecord at a crack or when the record is gone.
// Order: the key fields of the current index (a blank sorts first), then
// the order of insertion; a table without an index is in insertion order.
//
// Visible records: those inside the cursor's range, its link to a master
// and its active filters. Moves, key searches, counts and sequence numbers
// see only these.
//
// Locks. A record lock belongs to the cursor that took it and conflicts
// with every other cursor, session and process (kRecordLocked). Modify and
// delete take the lock for the write when the cursor does not hold it.
// Locks end with ReleaseRecordLock, a modify with freeLock, a delete of the
// record, the cursor's close, and the death of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbe/engine.h"
#include "dbe/export.h"
#include "dbe/record.h"
#include "dbe/schema.h"
#include "dbe/status.h"
#include "dbe/value.h"

namespace dbe {

struct Filter;

enum class Search : std::uint8_t { Eq, Gt, Ge };
enum class LockReq : std::uint8_t { None, Write };

// Key values of the current index's fields, in key order.
using Key = std::vector<Value>;

// One end of a range: the first `fields` key fields (0: all) of `key`;
// inclusive or not.
struct RangeEnd {
  Key key;
  std::uint16_t fields = 0;
  bool inclusive = true;
};

// A saved position. Opaque: only SetToBookmark reads it; it may be kept
// while the cursor moves and copied freely.
struct Bookmark {
  std::string index;
  Key key;
  std::int64_t rowid = 0;
  std::uint8_t state = 0;
};

// ---- Opening ----------------------------------------------------------

// Opens a table on its primary index (record order when it has none),
// positioned at the beginning. Exclusive use is refused (kTableInUse) while
// another session, in any process, has the table open; shared use is
// refused while another session holds it exclusively. kNoSuchTable when it
// does not exist.
DBE_API Status OpenTable(Database* db, std::string_view nameOrPath, bool readOnly, bool exclusive,
                         Cursor** out) noexcept;
// A new cursor on the same table, index, range and position, without
// filters, links or locks.
DBE_API Status CloneCursor(Cursor* cursor, bool readOnly, Cursor** out) noexcept;
// Releases the cursor's locks, unlinks it from its master and its details,
// and frees it. A temporary table is dropped.
DBE_API Status CloseCursor(Cursor* cursor) noexcept;

DBE_API Status GetCursorProps(Cursor* cursor, CursorProps* out) noexcept;
DBE_API Status GetFieldDescs(Cursor* cursor, std::vector<FieldDesc>* out) noexcept;
DBE_API Status GetIndexDescs(Cursor* cursor, std::vector<IndexDesc>* out) noexcept;
// The current index (name "" and no fields in record order).
DBE_API Status GetCurrentIndex(Cursor* cursor, IndexDesc* out) noexcept;
// Switches to the named index ("" for the primary index, or record order
// when the table has none); the range is reset.
// With keepCurrent the cursor stays on its record (kNoCurrentRecord when
// it is not on one), else it goes to the beginning.
DBE_API Status SwitchToIndex(Cursor* cursor, std::string_view index, bool keepCurrent) noexcept;
// Adds an index to the cursor's table. Needs the table to itself: refused
// (kTableInUse) while another session has it open. kKeyViolation when a
// unique index meets two equal keys.
DBE_API Status AddIndex(Cursor* cursor, const IndexDesc& index) noexcept;

// ---- Moving -----------------------------------------------------------

DBE_API Status SetToBegin(Cursor* cursor) noexcept;
DBE_API Status SetToEnd(Cursor* cursor) noexcept;
// Each reads the record reached into `record` (which may be null). With
// LockReq::Write the record is also locked; when the lock is refused the
// cursor stands on the record and the answer is kRecordLocked.
DBE_API Status GetNext(Cursor* cursor, LockReq lock, Record* record) noexcept;
DBE_API Status GetPrior(Cursor* cursor, LockReq lock, Record* record) noexcept;
// n records forward (n > 0) or back (n < 0); 0 reads the current record.
DBE_API Status GetRelative(Cursor* cursor, std::int32_t n, LockReq lock, Record* record) noexcept;
DBE_API Status GetRecord(Cursor* cursor, LockReq lock, Record* record) noexcept;

// Positions at the crack before the first visible record whose first
// `fields` key fields (0: all) are equal to, greater than, or greater than
// or equal to the key. When none is: kRecordNotFound and the cursor is at
// the end.
DBE_API Status SetToKey(Cursor* cursor, Search search, std::uint16_t fields, const Key& key) noexcept;
// Reads the first visible record whose first `fields` key fields equal the
// key; kRecordNotFound (cursor at the end) when none does.
DBE_API Status GetRecordForKey(Cursor* cursor, std::uint16_t fields, const Key& key, LockReq lock,
                               Record* record) noexcept;
// The current index's key values of a record buffer.
DBE_API Status ExtractKey(Cursor* cursor, const Record& record, Key* out) noexcept;

// Restricts the cursor to the records between two ends (null: open) and
// goes to the beginning. ResetRange lifts it and goes to the beginning.
DBE_API Status SetRange(Cursor* cursor, const RangeEnd* low, const RangeEnd* high) noexcept;
DBE_API Status ResetRange(Cursor* cursor) noexcept;

DBE_API Status GetBookmark(Cursor* cursor, Bookmark* out) noexcept;
// Goes back to a bookmarked position. When its record is gone or no longer
// visible the cursor stands at the crack where it was and reading answers
// kNoCurrentRecord.
DBE_API Status SetToBookmark(Cursor* cursor, const Bookmark& bookmark) noexcept;

// The number of visible records.
DBE_API Status GetRecordCount(Cursor* cursor, std::uint32_t* out) noexcept;
// The position of the current record among the visible records, from 1.
// kBof, kEof or kNoCurrentRecord when the cursor is not on a record.
DBE_API Status GetSeqNo(Cursor* cursor, std::uint32_t* out) noexcept;

// ---- Records ----------------------------------------------------------

// A blank buffer in the cursor's layout.
DBE_API Status InitRecord(Cursor* cursor, Record* record) noexcept;
// Reads field n (1-based) of the buffer; *blank tells a blank value. A BLOB
// field reads whole, as Bytes (so GetField and PutField copy any field).
DBE_API Status GetField(Cursor* cursor, const Record& record, std::uint16_t n, Value* out,
                        bool* blank) noexcept;
// Puts a value (Blank: a blank) into field n of the buffer. kInvalidValue
// for a kind the field does not take, a number outside the type's range, a
// text longer than the field, an invalid date or time. A BLOB field takes
// Text or Bytes as its whole content (or the BLOB calls write ranges).
DBE_API Status PutField(Cursor* cursor, Record& record, std::uint16_t n, const Value& value) noexcept;

// Inserts the buffer as a new record; the cursor stands on it, locked with
// LockReq::Write. kKeyViolation when a unique index already has its key; a
// blank key is a key like any other, which one record of a unique index
// may hold.
DBE_API Status InsertRecord(Cursor* cursor, Record& record, LockReq lock) noexcept;
// Writes the buffer over the current record; the cursor moves with it when
// its key changed. freeLock releases the cursor's lock on it afterwards.
// kKeyViolation as for InsertRecord, except that a record that already
// shares its blank key with others (stored so before) keeps it.
DBE_API Status ModifyRecord(Cursor* cursor, Record& record, bool freeLock) noexcept;
// Deletes the current record; the cursor stays at the crack where it was.
DBE_API Status DeleteRecord(Cursor* cursor) noexcept;
// Releases every record lock the cursor holds.
DBE_API Status ReleaseRecordLock(Cursor* cursor) noexcept;
// Makes every change written so far durable on disk.
DBE_API Status SaveChanges(Cursor* cursor) noexcept;
// Reads the current record anew (changes of other sessions become
// visible); nothing when the cursor is not on a record.
DBE_API Status ForceReread(Cursor* cursor) noexcept;

// ---- Links ------------------------------------------------------------

DBE_API Status BeginLinkMode(Cursor* cursor) noexcept;
DBE_API Status EndLinkMode(Cursor* cursor) noexcept;
// Restricts the detail to the records whose field dField equals the
// master's field mField on the master's current record (none while the
// master is not on a record). Both cursors must be of one session. The
// detail goes to its beginning; so it does after each master move that the
// caller follows with SetToBegin on the detail.
DBE_API Status LinkDetail(Cursor* master, std::uint16_t mField, Cursor* detail, std::uint16_t dField) noexcept;
DBE_API Status UnlinkDetail(Cursor* detail) noexcept;

// ---- Filters ----------------------------------------------------------

// Adds a filter given as a filter-expression buffer (version 2): checked
// whole, translated, inactive until activated. A buffer of no nodes is no
// restriction. kInvalidFilter for a malformed buffer, an unknown field or a
// comparison of unlike types; kNotSupported for the aggregate, UDF and
// CONTINUE operators. The filter belongs to the cursor.
DBE_API Status AddFilter(Cursor* cursor, const std::uint8_t* buf, std::size_t len, std::uint16_t priority,
                         Filter** out) noexcept;
// Activating and dropping go to the beginning; a dropped filter is freed.
DBE_API Status ActivateFilter(Cursor* cursor, Filter* filter) noexcept;
DBE_API Status DropFilter(Cursor* cursor, Filter* filter) noexcept;

// ---- BLOBs ------------------------------------------------------------

// Opens BLOB field n of the buffer (loading its bytes from the record the
// buffer was read from). Writes change the buffer only; InsertRecord and
// ModifyRecord store them. A write to a BLOB opened read-only answers
// kReadOnly; any call on a BLOB not opened answers kBlobNotOpen.
DBE_API Status OpenBlob(Cursor* cursor, Record& record, std::uint16_t n, bool readWrite) noexcept;
DBE_API Status GetBlobSize(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t* size) noexcept;
// Copies up to len bytes from offset into out; *got tells how many. 0 when
// len bytes came, kEndOfBlob when fewer did (also none).
DBE_API Status GetBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t offset, std::uint32_t len,
                       std::uint8_t* out, std::uint32_t* got) noexcept;
// Writes len bytes at offset, filling a gap with zero bytes.
DBE_API Status PutBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t offset,
                       const std::uint8_t* data, std::uint32_t len) noexcept;
// Shortens to len bytes (a longer len changes nothing).
DBE_API Status TruncateBlob(Cursor* cursor, Record& record, std::uint16_t n, std::uint32_t len) noexcept;
// Closes the BLOB; bytes written stay in the buffer until it is stored.
DBE_API Status FreeBlob(Cursor* cursor, Record& record, std::uint16_t n) noexcept;

}  // namespace dbe
