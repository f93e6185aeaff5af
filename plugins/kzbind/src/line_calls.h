// The six process-wide line-list exports of the engine and the flag that
// says they are bound. Every session opening writes them (the same values
// whichever session binds them) while other threads read them, so each is
// an atomic. They count as bound while at least one session holds its load
// of the library: the last session to give its load back clears the flag
// first, so no line call is made into an unloaded library.
#pragma once

#include "kz_api.h"

namespace lark::kzbind::detail {

struct LineEntries {
  KzClearMsgFn ClearMsg = nullptr;
  KzAddLineFn AddLine = nullptr;
  KzInsertLineFn InsertLine = nullptr;
  KzDeleteLineFn DeleteLine = nullptr;
  KzAddIAddrFn AddIAddr = nullptr;
  KzDisposeMsgFn DisposeMsg = nullptr;
};

// A session that bound every export publishes the six entries and counts
// as holding the library.
void PublishLineCalls(const LineEntries& entries);
// That session gives its load back; the last one clears the bound flag.
void WithdrawLineCalls();
// The entries, when bound; false otherwise.
bool CurrentLineCalls(LineEntries& out);

}  // namespace lark::kzbind::detail
