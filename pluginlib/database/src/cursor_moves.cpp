// Cursor: moving, keys, ranges, index switches, bookmarks, filters and
// master/detail links.
#include <algorithm>

#include "pluginlib/cursor.h"
#include "pluginlib/expr_type.h"
#include "pluginlib/field_convert.h"
#include "pluginlib/global_lock.h"

namespace lark::plugin {
namespace {

dbe::Search SearchOf(int condition) {
  switch (condition) {
    // Any condition other than these two searches for an equal key.
    case kKeyGreater:
      return dbe::Search::Gt;
    case kKeyGreaterOrEqual:
      return dbe::Search::Ge;
    default:
      return dbe::Search::Eq;
  }
}

}  // namespace

dbe::Record* Cursor::MoveTarget(bool lock) noexcept {
  // A temporary table takes no lock, so its record is read by the move.
  return !lock || (table_ && table_->props.temporary) ? &record_ : nullptr;
}

// Builds a one-field key from the text, converted to the type of the current index's first field.
// Raw text is used when there is no index information, the field is a string, or conversion fails.
dbe::Key Cursor::TextKey(std::string_view text) noexcept {
  dbe::IndexDesc index;
  const dbe::FieldDesc* d = nullptr;
  if (dbe::GetCurrentIndex(handle_, &index) == dbe::kOk && !index.fields.empty()) d = Desc(index.fields.front());
  dbe::Value v = dbe::Value::Text(text);
  if (d && d->type != dbe::FieldType::String && convert::TextToValue(*d, text, &v) != dbe::kOk) {
    v = dbe::Value::Text(text);
  }
  return dbe::Key{std::move(v)};
}

dbe::Status Cursor::AfterMove(dbe::Status s, bool lock) noexcept {
  // The lock is taken only after a successful move. Details are followed only when the move and
  // lock both succeeded.
  if (s == dbe::kOk && lock) s = LockRecord();
  if (s == dbe::kOk) FollowDetails();
  return Done(s);
}

void Cursor::FollowDetails() noexcept {
  if (!followDetails_) return;
  for (Cursor* d : details_) {
    // Each detail is rewound and moved to its first record. Its own Next follows its details in
    // turn.
    if (d->SetToBegin() == dbe::kOk) d->Next();
  }
}

dbe::Status Cursor::SetToBegin() noexcept {
  // Moves first release the held lock, which may save pending changes.
  UnlockRecord();
  return AfterMove(dbe::SetToBegin(handle_), false);
}

dbe::Status Cursor::SetToEnd() noexcept {
  UnlockRecord();
  return AfterMove(dbe::SetToEnd(handle_), false);
}

dbe::Status Cursor::Next(bool lock) noexcept {
  // Among the moves, only Next takes the pool lock.
  std::lock_guard pool(PoolLock());
  UnlockRecord();
  return AfterMove(dbe::GetNext(handle_, dbe::LockReq::None, MoveTarget(lock)), lock);
}

dbe::Status Cursor::Prior(bool lock) noexcept {
  UnlockRecord();
  return AfterMove(dbe::GetPrior(handle_, dbe::LockReq::None, MoveTarget(lock)), lock);
}

dbe::Status Cursor::Relative(std::int32_t offset, bool lock) noexcept {
  UnlockRecord();
  return AfterMove(dbe::GetRelative(handle_, offset, dbe::LockReq::None, MoveTarget(lock)), lock);
}

// No buffer is passed, so record_ is not touched. Statuses other than kEof count as not at the
// end.
bool Cursor::Eof() noexcept { return dbe::GetRecord(handle_, dbe::LockReq::None, nullptr) == dbe::kEof; }

bool Cursor::Bof() noexcept { return dbe::GetRecord(handle_, dbe::LockReq::None, nullptr) == dbe::kBof; }

dbe::Status Cursor::FindKey(std::string_view key, bool lock) noexcept {
  UnlockRecord();
  // Only the first key field is matched.
  dbe::Status s = dbe::GetRecordForKey(handle_, 1, TextKey(key), dbe::LockReq::None, &record_);
  if (s != dbe::kOk) {
    // On a miss the cursor is parked at the end, rather than wherever the failed search left it.
    dbe::SetToEnd(handle_);
    return Done(s);
  }
  return AfterMove(s, lock);
}

dbe::Status Cursor::SetToKeyText(std::string_view key, int condition) noexcept {
  UnlockRecord();
  // Positions without reading a record, locking or following details.
  return Done(dbe::SetToKey(handle_, SearchOf(condition), 1, TextKey(key)));
}

dbe::Status Cursor::SetToKey(int condition, std::uint16_t nFields) noexcept {
  UnlockRecord();
  dbe::Key key;
  // The key comes from the values in record_, so fields put into the record beforehand choose the
  // position. nFields limits how many key fields must match.
  dbe::Status s = dbe::ExtractKey(handle_, record_, &key);
  if (s == dbe::kOk) s = dbe::SetToKey(handle_, SearchOf(condition), nFields, key);
  return Done(s);
}

dbe::Status Cursor::GetRecordForKey(std::uint16_t nFields) noexcept {
  UnlockRecord();
  dbe::Key key;
  dbe::Status s = dbe::ExtractKey(handle_, record_, &key);
  if (s == dbe::kOk) s = dbe::GetRecordForKey(handle_, nFields, key, dbe::LockReq::None, &record_);
  return Done(s);
}

dbe::Status Cursor::ExtractKey() noexcept {
  // Cleared first, so a failed extraction leaves no old key.
  key_.clear();
  return Done(dbe::ExtractKey(handle_, record_, &key_));
}

dbe::Status Cursor::SetRange(const dbe::RangeEnd* low, const dbe::RangeEnd* high) noexcept {
  UnlockRecord();
  return Done(dbe::SetRange(handle_, low, high));
}

dbe::Status Cursor::ResetRange() noexcept {
  UnlockRecord();
  return Done(dbe::ResetRange(handle_));
}

dbe::Status Cursor::SwitchToIndex(std::string_view index, bool keepCurrent) noexcept {
  std::lock_guard pool(PoolLock());
  if (openStatus_ != dbe::kOk || !handle_ || index.empty()) return Done(kLibFailure);
  dbe::Status s = dbe::SwitchToIndex(handle_, index, keepCurrent);
  // With no current record to keep, the switch is retried without keeping the position.
  if (s == dbe::kNoCurrentRecord && keepCurrent) s = dbe::SwitchToIndex(handle_, index, false);
  // The properties go into table_, which other Cursors opened on the same session table may share.
  if (s == dbe::kOk) dbe::GetCursorProps(handle_, &table_->props);
  return Done(s);
}

dbe::Status Cursor::GetBookmark(std::string_view name) noexcept {
  // A missing name is created here and stays even when the engine call fails.
  dbe::Bookmark* mark = books_.Get(name, true);
  if (!mark) return Done(kLibFailure);
  return Done(dbe::GetBookmark(handle_, mark));
}

dbe::Status Cursor::SetToBookmark(std::string_view name, bool lock) noexcept {
  const dbe::Bookmark* mark = books_.Get(name, false);
  if (!mark) return Done(kLibFailure);
  UnlockRecord();
  dbe::Status s = dbe::SetToBookmark(handle_, *mark);
  // The bookmark move fills no record buffer. Without a lock, the record is read explicitly; with
  // one, LockRecord reads it.
  if (s == dbe::kOk && !lock) s = dbe::GetRecord(handle_, dbe::LockReq::None, &record_);
  return AfterMove(s, lock);
}

// ---- filters ---------------------------------------------------------------

void Cursor::DropFilter() noexcept {
  // Clears the engine filter, its encoded buffer and its text together.
  if (filter_) dbe::DropFilter(handle_, filter_);
  filter_ = nullptr;
  filterBuffer_ = FilterBuffer();
  filterText_.clear();
}

dbe::Status Cursor::ActivateFilter(std::optional<std::string_view> text, ParamResolver* params) noexcept {
  if (!text || text->empty()) {
    DropFilter();
    return Done(dbe::kOk);
  }
  // The old filter stays active until the new one is: any failure leaves
  // the cursor as it was.
  FilterBuffer buffer;
  std::string newText;
  try {
    // Encoding runs under the global lock. Any exception becomes kLibFailure, as this method is
    // noexcept.
    GlobalLockGuard global;
    ExprType expr(*this);
    if (!expr.Encode(*text, params)) return Done(kLibFailure);
    buffer = expr.MakeFilter();
    newText.assign(*text);
  } catch (...) {
    return Done(kLibFailure);
  }
  if (!buffer) return Done(kLibFailure);
  dbe::Filter* added = nullptr;
  dbe::Status s = dbe::AddFilter(handle_, buffer.data(), buffer.size(), 1, &added);
  if (s != dbe::kOk) return Done(s);
  s = dbe::ActivateFilter(handle_, added);
  if (s != dbe::kOk) {
    // An added filter that fails to activate is dropped again, so the engine keeps only the old
    // one.
    dbe::DropFilter(handle_, added);
    return Done(s);
  }
  DropFilter();
  filter_ = added;
  filterBuffer_ = std::move(buffer);
  filterText_ = std::move(newText);
  return Done(dbe::kOk);
}

// ---- links -----------------------------------------------------------------

dbe::Status Cursor::BeginLinkMode() noexcept {
  // linkMode_ makes repeated begins and ends cost no engine call.
  if (linkMode_) return Done(dbe::kOk);
  dbe::Status s = dbe::BeginLinkMode(handle_);
  if (s == dbe::kOk) linkMode_ = true;
  return Done(s);
}

dbe::Status Cursor::EndLinkMode() noexcept {
  if (!linkMode_) return Done(dbe::kOk);
  dbe::Status s = dbe::EndLinkMode(handle_);
  if (s == dbe::kOk) linkMode_ = false;
  return Done(s);
}

dbe::Status Cursor::LinkDetail(std::string_view masterField, Cursor* detail, std::string_view detailField) noexcept {
  const std::uint16_t m = FieldNumber(masterField);
  const std::uint16_t d = detail ? detail->FieldNumber(detailField) : 0;
  // Both field names must exist. A null detail gives d = 0 and fails here.
  if (m == 0 || d == 0) return Done(kLibFailure);
  dbe::Status s = BeginLinkMode();
  if (s == dbe::kOk) s = detail->BeginLinkMode();
  if (s == dbe::kOk) s = dbe::LinkDetail(handle_, m, detail->handle_, d);
  if (s == dbe::kOk) {
    // A detail taken from another master is removed from that master's list. This Cursor's list
    // never holds a detail twice.
    if (detail->master_ && detail->master_ != this) std::erase(detail->master_->details_, detail);
    detail->master_ = this;
    if (std::find(details_.begin(), details_.end(), detail) == details_.end()) details_.push_back(detail);
  }
  return Done(s);
}

dbe::Status Cursor::UnlinkDetail(Cursor* detail) noexcept {
  if (!detail) return Done(kLibFailure);
  // The engine unlink is tried even for a detail not in this list. Only a listed detail has its
  // master_ cleared.
  dbe::Status s = dbe::UnlinkDetail(detail->handle_);
  if (std::erase(details_, detail) > 0) detail->master_ = nullptr;
  return Done(s);
}

dbe::Status Cursor::UnlinkDetails() noexcept {
  dbe::Status s = dbe::kOk;
  // UnlinkDetail removes the front entry even when the engine fails, so the loop always advances.
  // It stops at the first failure and leaves the rest listed.
  while (!details_.empty() && (s = UnlinkDetail(details_.front())) == dbe::kOk) {
  }
  return Done(s);
}

}  // namespace lark::plugin
