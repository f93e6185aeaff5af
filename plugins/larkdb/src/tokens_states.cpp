// $FOUND, $BOF, $EOF, $RECCOUNT, $KEY and $TABLE.
#include "larkdb/tokens_states.h"

#include <string>

#include "larkdb/key_text.h"

namespace lark::larkdb {

// A cursor with no handle is never on a record; otherwise it is on one when an unlocked GetRecord
// succeeds.
bool OnRecord(plugin::Cursor& cursor) noexcept {
  return cursor.Handle() && dbe::GetRecord(cursor.Handle(), dbe::LockReq::None, nullptr) == dbe::kOk;
}

void TokFound(TokenCall& call) {
  if (call.page.lastStatus == dbe::kOk && call.Usable() && OnRecord(*call.cursor)) call.out.Write("T");
  // lastStatus is reset to kOk whether or not "T" was written, so a failure is reported by only
  // the first $FOUND after it.
  call.page.lastStatus = dbe::kOk;
}

void TokBof(TokenCall& call) {
  // A failed last operation reads as BOF, and likewise as EOF below, so loops on either test stop.
  if (call.Usable() && (call.page.lastStatus != dbe::kOk || call.cursor->Bof())) call.out.Write("T");
}

void TokEof(TokenCall& call) {
  if (call.Usable() && (call.page.lastStatus != dbe::kOk || call.cursor->Eof())) call.out.Write("T");
}

void TokRecCount(TokenCall& call) {
  if (!call.Usable()) return;
  std::uint32_t count = 0;
  // A failed count prints 0 rather than a partial number.
  if (call.cursor->GetRecordCount(&count) != dbe::kOk) count = 0;
  call.out.Write(std::to_string(count));
}

void TokKey(TokenCall& call) {
  if (call.Usable()) call.out.WriteRequestText(CreateKey(*call.cursor, kKeyTokenLimit));
}

void TokTable(TokenCall& call) {
  if (!call.Usable()) return;
  // A cursor that owns its table writes the page's current cursor name instead of a table name.
  if (call.cursor->OwnsTable()) {
    call.out.WriteRequestText(call.page.cursors.CurrentName());
  } else if (const plugin::TableType* table = call.cursor->Table()) {
    call.out.WriteRequestText(table->name);
  }
}

}  // namespace lark::larkdb
