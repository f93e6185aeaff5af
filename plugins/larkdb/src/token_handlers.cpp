// The token handlers by code.
#include "larkdb/token_handlers.h"

#include <array>

#include "larkdb/token_table.h"
#include "larkdb/tokens_cache.h"
#include "larkdb/tokens_fields.h"
#include "larkdb/tokens_filter.h"
#include "larkdb/tokens_form.h"
#include "larkdb/tokens_groups.h"
#include "larkdb/tokens_info.h"
#include "larkdb/tokens_memo.h"
#include "larkdb/tokens_paging.h"
#include "larkdb/tokens_positions.h"
#include "larkdb/tokens_sql.h"
#include "larkdb/tokens_states.h"
#include "larkdb/tokens_text.h"
#include "larkdb/tokens_writes.h"

namespace lark::larkdb {
namespace {

// Pairs a token code with the function that renders it; MakeIndex spreads these rows over a flat
// table indexed by code.
struct HandlerRow {
  std::int32_t code;
  TokenHandler handler;
};

// Codes with no row here, such as those of $MAXHITS and $VSQL, keep a null slot, so
// TokenHandlerFor returns nullptr for them. Every code listed must lie in 0..kCodes-1, because
// MakeIndex stores by it directly. If a code were listed twice, its later row would win.
constexpr HandlerRow kHandlerRows[] = {
    {kTokError, &TokError},
    {kTokErrorInfo, &TokErrorInfo},
    {kTokView, &TokView},
    {kTokParam, &TokParam},
    {kTokNextRec, &TokNextRec},
    {kTokPrevRec, &TokPrevRec},
    {kTokRelRec, &TokRelRec},
    {kTokSetBeg, &TokSetBeg},
    {kTokSetEnd, &TokSetEnd},
    {kTokFindRec, &TokFindRec},
    {kTokFindEq, &TokFindEq},
    {kTokFindGt, &TokFindGt},
    {kTokFindGe, &TokFindGe},
    {kTokSetToBook, &TokSetToBook},
    {kTokGetBook, &TokGetBook},
    {kTokSelect, &TokSelect},
    {kTokClose, &TokClose},
    {kTokFound, &TokFound},
    {kTokBof, &TokBof},
    {kTokEof, &TokEof},
    {kTokRecCount, &TokRecCount},
    {kTokKey, &TokKey},
    {kTokTable, &TokTable},
    {kTokField, &TokField},
    {kTokXField, &TokXField},
    {kTokIsNull, &TokIsNull},
    {kTokBegFields, &TokBegFields},
    {kTokNextField, &TokNextField},
    {kTokFieldName, &TokFieldName},
    {kTokFieldType, &TokFieldType},
    {kTokFieldSize, &TokFieldSize},
    {kTokFormData, &TokFormData},
    {kTokBeginForm, &TokBeginForm},
    {kTokMoreForm, &TokMoreForm},
    {kTokIncForm, &TokIncForm},
    {kTokFormField, &TokFormField},
    {kTokXString, &TokXString},
    {kTokZPadL, &TokZPadL},
    {kTokDebug, &TokDebug},
    {kTokSetPage, &TokSetPage},
    {kTokPageSize, &TokPageSize},
    {kTokFirstKey, &TokFirstKey},
    {kTokLastKey, &TokLastKey},
    {kTokNextPgKey, &TokNextPgKey},
    {kTokPrevPgKey, &TokPrevPgKey},
    {kTokFirstPgKey, &TokFirstPgKey},
    {kTokLastPgKey, &TokLastPgKey},
    {kTokNextUnique, &TokNextUnique},
    {kTokPrevUnique, &TokPrevUnique},
    {kTokUniqueCount, &TokUniqueCount},
    {kTokActiveCount, &TokActiveCount},
    {kTokKeyRange, &TokKeyRange},
    {kTokResetRange, &TokResetRange},
    {kTokSetIndex, &TokSetIndex},
    {kTokSetFilter, &TokSetFilter},
    {kTokShowFilter, &TokShowFilter},
    {kTokCache, &TokCache},
    {kTokInitRec, &TokInitRec},
    {kTokSetField, &TokSetField},
    {kTokIncField, &TokIncField},
    {kTokDecField, &TokDecField},
    {kTokHitCount, &TokHitCount},
    {kTokInsertRec, &TokInsertRec},
    {kTokModifyRec, &TokModifyRec},
    {kTokDeleteRec, &TokDeleteRec},
    {kTokOpenMemo, &TokOpenMemo},
    {kTokClearMemo, &TokClearMemo},
    {kTokAddMemoLn, &TokAddMemoLn},
    {kTokAddMemoFld, &TokAddMemoFld},
    {kTokSql, &TokSql},
    {kTokSqlError, &TokSqlError},
    {kTokBegMemoText, &TokBegMemoText},
    {kTokBegFormText, &TokBegFormText},
    {kTokMoreMemo, &TokMoreMemo},
    {kTokMemoLine, &TokMemoLine},
    {kTokEndMemoText, &TokEndMemoText},
    // $MAXHITS and $VSQL are words of the vocabulary that print nothing.
};

// The codes of $FIELD, $XFIELD and $BEGMEMOTEXT, the only ones for which TakesDottedCursor answers
// true.
constexpr std::int32_t kDottedCodes[] = {kTokField, kTokXField, kTokBegMemoText};

// Size of the lookup table; each code in kHandlerRows must be smaller than this.
constexpr std::size_t kCodes = 256;

// Runs at compile time: every slot starts null, then each row writes its handler at the slot of
// its code. A lookup is then a single array read.
constexpr std::array<TokenHandler, kCodes> MakeIndex() {
  std::array<TokenHandler, kCodes> index{};
  for (const HandlerRow& row : kHandlerRows) index[static_cast<std::size_t>(row.code)] = row.handler;
  return index;
}

constexpr std::array<TokenHandler, kCodes> kIndex = MakeIndex();

}  // namespace

// Negative codes and codes of 256 or more give nullptr without touching the table. For example,
// code 300 gives nullptr, as does an in-range code that has no row.
TokenHandler TokenHandlerFor(std::int32_t code) noexcept {
  return code >= 0 && static_cast<std::size_t>(code) < kCodes ? kIndex[static_cast<std::size_t>(code)] : nullptr;
}

// Linear scan of the three dotted codes; any other code, known or not, gives false.
bool TakesDottedCursor(std::int32_t code) noexcept {
  for (std::int32_t c : kDottedCodes) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace lark::larkdb
