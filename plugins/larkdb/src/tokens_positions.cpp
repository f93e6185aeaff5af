// $NEXTREC ... $CLOSE: moves, key searches, bookmarks and the cursor choice.
#include "larkdb/tokens_positions.h"

#include "larkdb/key_text.h"
#include "pluginlib/leading_int.h"

namespace lark::larkdb {
namespace {

// Runs a read on a usable cursor and keeps its status; 10756 without one.
template <class Move>
void Read(TokenCall& call, Move move) {
  call.page.lastStatus = call.Usable() ? move(*call.cursor) : plugin::kLibFailure;
}

// Splits the arguments into key values at the separator and searches with the given condition. The
// status is stored in lastStatus.
void Find(TokenCall& call, KeySeparator separator, int condition) {
  Read(call, [&](plugin::Cursor& c) {
    return FindByKeyValues(c, SplitKeyValues(call.args, separator), condition);
  });
}

}  // namespace

void TokNextRec(TokenCall& call) {
  Read(call, [](plugin::Cursor& c) { return c.Next(); });
}

void TokPrevRec(TokenCall& call) {
  Read(call, [](plugin::Cursor& c) { return c.Prior(); });
}

void TokRelRec(TokenCall& call) {
  // Moves by the leading number of the arguments, and stores the status like the other reads.
  Read(call, [&](plugin::Cursor& c) { return c.Relative(plugin::LeadingInt32(call.args)); });
}

// Unlike the reads, these moves and the bookmark calls below leave lastStatus unchanged.
void TokSetBeg(TokenCall& call) {
  if (call.Usable()) call.cursor->SetToBegin();
}

void TokSetEnd(TokenCall& call) {
  if (call.Usable()) call.cursor->SetToEnd();
}

// $FINDREC splits its values at commas and finds the first key greater than or equal. The other
// three split at dots.
void TokFindRec(TokenCall& call) { Find(call, KeySeparator::kComma, plugin::kKeyGreaterOrEqual); }
void TokFindEq(TokenCall& call) { Find(call, KeySeparator::kDot, plugin::kKeyEqual); }
void TokFindGt(TokenCall& call) { Find(call, KeySeparator::kDot, plugin::kKeyGreater); }
void TokFindGe(TokenCall& call) { Find(call, KeySeparator::kDot, plugin::kKeyGreaterOrEqual); }

void TokSetToBook(TokenCall& call) {
  if (call.Usable()) call.cursor->SetToBookmark(call.args);
}

void TokGetBook(TokenCall& call) {
  if (call.Usable()) call.cursor->GetBookmark(call.args);
}

// A failed choice also stops the page from being cached: noCache makes later $CACHE calls return
// early, and the request's cache type is cleared. A successful choice restarts the field walk at
// 0.
void TokSelect(TokenCall& call) {
  PageType& page = call.page;
  if (call.cursorName.empty() || page.cursors.Select(call.cursorName) != dbe::kOk) {
    page.lastStatus = plugin::kLibFailure;
    page.noCache = 1;
    if (page.request) page.request->cacheType = 0;
    return;
  }
  page.lastStatus = dbe::kOk;
  page.fieldIndex = 0;
}

// Only a call that names a cursor removes one.
void TokClose(TokenCall& call) {
  if (call.cursorName.empty()) return;
  call.page.RemoveCursor(call.cursor);
}

}  // namespace lark::larkdb
