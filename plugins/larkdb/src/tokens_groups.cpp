// $NEXTUNIQUE, $PREVUNIQUE, $UNIQUECOUNT, $ACTIVECOUNT, $KEYRANGE,
// $RESETRANGE and $SETINDEX.
#include "larkdb/tokens_groups.h"

#include <string>

#include "pluginlib/leading_int.h"

namespace lark::larkdb {
namespace {

// Bookmark under which $ACTIVECOUNT saves a mid-table position so that it can return to it.
constexpr std::string_view kCountBookmark = "__ACOUNT__";

// The number of key fields of the argument (0: all).
std::uint16_t KeyFields(std::string_view args) noexcept {
  const std::int32_t n = plugin::LeadingInt32(args);
  // Only 1 to 65534 are kept. For example, "2" gives 2, while "70000", "0" or a negative number
  // gives 0.
  return n > 0 && n < 0xffff ? static_cast<std::uint16_t>(n) : 0;
}

// Number of records the cursor can see, or 0 when the count cannot be read.
std::int64_t Visible(plugin::Cursor& c) noexcept {
  std::uint32_t count = 0;
  return c.GetRecordCount(&count) == dbe::kOk ? count : 0;
}

// The sequence number of the current record; off the records the visible
// count + 1 at the end and 0 elsewhere.
std::int64_t SeqNo(plugin::Cursor& c) noexcept {
  std::uint32_t n = 0;
  if (dbe::GetSeqNo(c.Handle(), &n) == dbe::kOk) return n;
  return c.Eof() ? Visible(c) + 1 : 0;
}

// True exactly when the engine reports a sequence number for the current position.
bool OnRecordNow(plugin::Cursor& c) noexcept {
  std::uint32_t n = 0;
  return dbe::GetSeqNo(c.Handle(), &n) == dbe::kOk;
}

}  // namespace

// Rereads the current record with a relative move of 0. It is false without a handle, or when the
// reread fails.
bool ReadCurrent(plugin::Cursor& cursor) noexcept { return cursor.Handle() && cursor.Relative(0) == dbe::kOk; }

// Skips past the records that share the first KeyFields key fields with the current one.
// uniqueCount is set to the difference of the sequence numbers. When the search runs off the end,
// the last record's number plus 1 is used: a start of 3 with last record 7 gives 8 - 3 = 5. A
// count of 0 leaves the cursor at the end with lastStatus set to failure.
void TokNextUnique(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  plugin::Cursor& c = *call.cursor;
  const std::int64_t start = SeqNo(c);
  dbe::Status s = plugin::kLibFailure;
  if (ReadCurrent(c)) {
    s = c.SetToKey(plugin::kKeyGreater, KeyFields(call.args));
    if (s == dbe::kOk) s = c.Next();
  }
  page.lastStatus = s;
  // A failed search leaves the cursor at the end before the count is taken.
  if (s != dbe::kOk) c.SetToEnd();
  std::int64_t end = 0;
  if (OnRecordNow(c)) {
    end = SeqNo(c);
  } else {
    c.SetToEnd();
    c.Prior();
    end = (OnRecordNow(c) ? SeqNo(c) : 0) + 1;
    c.SetToEnd();
  }
  page.uniqueCount = static_cast<int>(end - start);
  if (page.uniqueCount == 0) {
    c.SetToEnd();
    page.lastStatus = plugin::kLibFailure;
  }
}

// Works backwards: it finds the first record equal on the key fields, then steps to the record
// before it. uniqueCount is the start minus that record's number. When that step falls off the
// beginning, the first record's number minus 1 is used, so a start of 4 gives 4. This handler does
// not set lastStatus.
void TokPrevUnique(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  plugin::Cursor& c = *call.cursor;
  const std::int64_t start = SeqNo(c);
  dbe::Status s = plugin::kLibFailure;
  if (ReadCurrent(c)) {
    s = c.SetToKey(plugin::kKeyEqual, KeyFields(call.args));
    if (s == dbe::kOk) s = c.Prior();
  }
  if (s != dbe::kOk) c.SetToBegin();
  std::int64_t end = 0;
  if (OnRecordNow(c)) {
    end = SeqNo(c);
  } else {
    c.SetToBegin();
    c.Next();
    end = OnRecordNow(c) ? SeqNo(c) - 1 : 0;
    c.SetToBegin();
  }
  page.uniqueCount = static_cast<int>(start - end);
  if (page.uniqueCount == 0) c.SetToBegin();
}

void TokUniqueCount(TokenCall& call) { call.out.Write(std::to_string(call.page.uniqueCount)); }

// With no key-field count, the visible record count is printed. Otherwise the records are walked
// from the beginning, counting one per distinct key prefix. The cursor is then put back at the
// beginning, the end or the saved bookmark.
void TokActiveCount(TokenCall& call) {
  if (!call.Usable()) return;
  plugin::Cursor& c = *call.cursor;
  const std::uint16_t fields = KeyFields(call.args);
  std::int64_t count = 0;
  if (fields == 0) {
    count = Visible(c);
  } else {
    // Where the cursor stands, to come back to.
    enum class Place { kBegin, kEnd, kBookmark } place = Place::kBookmark;
    if (c.Bof()) {
      place = Place::kBegin;
    } else if (c.Eof()) {
      place = Place::kEnd;
    } else {
      c.GetBookmark(kCountBookmark);
    }
    c.SetToBegin();
    // Each pass counts the record just read and jumps past its group. The loop stops when Next or
    // the jump fails.
    for (dbe::Status s = c.Next(); s == dbe::kOk; s = c.Next()) {
      ++count;
      if (c.SetToKey(plugin::kKeyGreater, fields) != dbe::kOk) break;
    }
    switch (place) {
      case Place::kBegin:
        c.SetToBegin();
        break;
      case Place::kEnd:
        c.SetToEnd();
        break;
      case Place::kBookmark:
        c.SetToBookmark(kCountBookmark);
        break;
    }
  }
  call.out.Write(std::to_string(count));
}

// Builds both range ends from the current record's key. Only the upper end carries the argument's
// KeyFields count. When the range is set, the first record in it is read.
void TokKeyRange(TokenCall& call) {
  if (!call.Usable()) return;
  plugin::Cursor& c = *call.cursor;
  if (!ReadCurrent(c) || c.ExtractKey() != dbe::kOk) return;
  const dbe::RangeEnd from{c.KeyBuffer(), 0, true};
  const dbe::RangeEnd to{c.KeyBuffer(), KeyFields(call.args), true};
  if (c.SetRange(&from, &to) == dbe::kOk) c.Next();
}

void TokResetRange(TokenCall& call) {
  if (call.Usable()) call.cursor->ResetRange();
}

void TokSetIndex(TokenCall& call) {
  if (call.Usable()) call.cursor->SwitchToIndex(call.args, true);
}

}  // namespace lark::larkdb
