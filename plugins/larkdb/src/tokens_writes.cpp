// Record and memo writes.
#include "larkdb/tokens_writes.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "larkdb/tokens_states.h"
#include "pluginlib/leading_int.h"
#include "pluginlib/unescape.h"

namespace lark::larkdb {
namespace {

// "name rest": the name up to the first blank and the text after it.
std::pair<std::string_view, std::string_view> NameAndRest(std::string_view args) noexcept {
  // With no blank, the whole argument is the name and the rest is empty.
  const std::size_t blank = args.find(' ');
  if (blank == std::string_view::npos) return {args, {}};
  return {args.substr(0, blank), args.substr(blank + 1)};
}

void AddToField(TokenCall& call, int sign) {
  // Only a cursor standing on a record is changed; otherwise nothing is written.
  if (!call.Usable() || !OnRecord(*call.cursor)) return;
  plugin::Cursor& c = *call.cursor;
  const auto [name, rest] = NameAndRest(call.args);
  // With no amount, the step is 1, so "HITS" adds or takes 1 and "HITS 5" adds or takes 5.
  const std::int64_t n = rest.empty() ? 1 : plugin::LeadingInt32(rest);
  // The sum is taken in 64 bits from two 32-bit reads, so it cannot overflow: a field "7" with
  // sign -1 and n 5 is written back as "2".
  const std::int64_t value = plugin::LeadingInt32(c.GetFieldTextByName(name)) + sign * n;
  c.PutFieldByName(name, std::to_string(value));
}

// Whether the memo is open on this call's cursor.
bool OwnMemo(const TokenCall& call) noexcept {
  // The memo belongs to this call only if it was opened through the same cursor object; a memo
  // opened on another cursor is not written or closed by this call's record writes.
  return call.page.memoCursor && call.page.memoCursor == call.cursor && call.page.memo.IsOpen();
}

// Writes the cursor's own memo into its BLOB before the record is written.
dbe::Status PutOwnMemo(TokenCall& call) {
  // With no memo of its own, this gives kOk, so the insert or modify goes ahead unchanged.
  return OwnMemo(call) ? call.cursor->PutBlob(call.page.memo) : dbe::kOk;
}

void CloseOwnMemo(TokenCall& call) {
  if (OwnMemo(call)) call.page.CloseMemo();
}

bool MemoOpen(const TokenCall& call) noexcept { return call.page.memoCursor && call.page.memo.IsOpen(); }

}  // namespace

void TokInitRec(TokenCall& call) {
  if (call.Usable()) call.cursor->InitRecord();
}

void TokSetField(TokenCall& call) {
  if (!call.Usable()) return;
  const auto [name, value] = NameAndRest(call.args);
  call.cursor->PutFieldByName(name, value);
}

void TokIncField(TokenCall& call) { AddToField(call, 1); }
void TokDecField(TokenCall& call) { AddToField(call, -1); }

void TokHitCount(TokenCall& call) {
  if (!call.Usable() || !OnRecord(*call.cursor)) return;
  plugin::Cursor& c = *call.cursor;
  // The record is locked before its count is read, so the read and the write form one step under
  // the lock.
  if (c.LockRecord() != dbe::kOk) return;
  const std::int64_t hits = static_cast<std::int64_t>(plugin::LeadingInt32(c.GetFieldTextByName(call.args))) + 1;
  // A count already at the 32-bit maximum is left as it is, and the lock is released instead of
  // writing.
  if (hits > std::numeric_limits<std::int32_t>::max()) {
    c.UnlockRecord();
    return;
  }
  c.PutFieldByName(call.args, std::to_string(hits), true, true);
}

void TokInsertRec(TokenCall& call) {
  if (!call.Usable()) return;
  dbe::Status s = PutOwnMemo(call);
  // A failed memo write skips the insert; the memo is closed whatever the outcome, and "1" is
  // written only on success.
  if (s == dbe::kOk) s = call.cursor->InsertRecord(true);
  CloseOwnMemo(call);
  if (s == dbe::kOk) call.out.Write("1");
}

void TokModifyRec(TokenCall& call) {
  if (!call.Usable()) return;
  dbe::Status s = PutOwnMemo(call);
  // Same order as the insert: the memo first, then the record, then the memo is closed.
  if (s == dbe::kOk) s = call.cursor->ModifyRecord(false, false);
  CloseOwnMemo(call);
  if (s == dbe::kOk) call.out.Write("1");
}

void TokDeleteRec(TokenCall& call) {
  if (!call.Usable()) return;
  // The page's memo is closed before the delete, whichever cursor it was opened on.
  call.page.CloseMemo();
  plugin::Cursor& c = *call.cursor;
  if (c.DeleteRecord() != dbe::kOk) return;
  // After a delete, the cursor moves to the next record, or to the prior one when there is no
  // next.
  if (c.Next() != dbe::kOk) c.Prior();
  call.out.Write("1");
}

void TokOpenMemo(TokenCall& call) {
  if (!call.Usable()) return;
  PageType& page = call.page;
  page.CloseMemo();
  plugin::Cursor& c = *call.cursor;
  // Any earlier memo is closed first, so at most one is open; memoCursor is set only when the BLOB
  // opens, and a failed open is closed at once.
  if (c.OpenBlob(c.FieldNumber(call.args), page.memo, false, true) == dbe::kOk) {
    page.memoCursor = &c;
  } else {
    c.CloseBlob(page.memo, true);
  }
}

void TokClearMemo(TokenCall& call) {
  // MemoOpen does not check which cursor owns the memo, so clearing and appending act on the
  // page's memo from any cursor.
  if (call.Usable() && MemoOpen(call)) call.page.memo.Truncate(0);
}

void TokAddMemoLn(TokenCall& call) {
  if (!call.Usable() || !MemoOpen(call)) return;
  const std::string src(call.args);
  // The buffer holds the escaped text plus one byte, and n is the length UnescapeText reports for
  // what it wrote.
  std::vector<char> dst(src.size() + 1);
  const std::size_t n = plugin::UnescapeText(src.c_str(), dst.data());
  call.page.memo.Append(std::string_view(dst.data(), n));
}

void TokAddMemoFld(TokenCall& call) {
  // Appending a form field needs a posted form; a field that is not found appends nothing.
  if (!call.Usable() || !MemoOpen(call) || call.page.postSlot < 0 || !call.page.form) return;
  plugin::FormType& form = *call.page.form;
  const std::int32_t i = form.FindField(call.args);
  if (i >= 0) call.page.memo.Append(form.Field(i).ValueBytes());
}

}  // namespace lark::larkdb
