// The database pages' 81 tokens, handed to the page-script engine with
// every page: names and codes in the order the engine matches them. Three
// pairs of names share a code ($ENDMEMOTEXT and $ENDFORMTEXT,
// $MOREMEMO and $MOREFORMTEXT, $MEMOLINE and $FORMLINE).
#pragma once

#include <cstdint>

#include "lark/template.h"

namespace lark::larkdb {

enum TokenCode : std::int32_t {
  kTokError = 1,
  kTokView = 2,
  kTokTable = 3,
  kTokRecCount = 4,
  kTokMaxHits = 5,
  kTokField = 6,
  kTokNextRec = 7,
  kTokPrevRec = 8,
  kTokRelRec = 9,
  kTokFindRec = 10,
  kTokSetToBook = 11,
  kTokGetBook = 12,
  kTokSetBeg = 13,
  kTokSetEnd = 14,
  kTokBof = 15,
  kTokEof = 16,
  kTokFound = 17,
  kTokVSql = 18,
  kTokSetFilter = 19,
  kTokShowFilter = 20,
  kTokFormData = 21,
  kTokSetPage = 22,
  kTokPageSize = 23,
  kTokFirstKey = 24,
  kTokLastKey = 25,
  kTokNextPgKey = 26,
  kTokPrevPgKey = 27,
  kTokFirstPgKey = 28,
  kTokLastPgKey = 29,
  kTokBeginForm = 30,
  kTokMoreForm = 31,
  kTokIncForm = 32,
  kTokFormField = 33,
  kTokSelect = 34,
  kTokActiveCount = 35,
  kTokBegMemoText = 36,
  kTokEndMemoText = 37,  // also $ENDFORMTEXT
  kTokMoreMemo = 38,     // also $MOREFORMTEXT
  kTokMemoLine = 39,     // also $FORMLINE
  kTokSetIndex = 40,
  kTokNextUnique = 41,
  kTokUniqueCount = 42,
  kTokParam = 43,
  kTokCache = 44,
  kTokXField = 45,
  kTokXString = 46,
  kTokHitCount = 47,
  kTokKeyRange = 48,
  kTokResetRange = 49,
  kTokPrevUnique = 50,
  kTokZPadL = 51,
  kTokKey = 52,
  kTokSql = 53,
  kTokIncField = 54,
  kTokDecField = 55,
  kTokSetField = 56,
  kTokInitRec = 57,
  kTokInsertRec = 58,
  kTokModifyRec = 59,
  kTokDeleteRec = 60,
  kTokOpenMemo = 61,
  kTokClearMemo = 62,
  kTokAddMemoLn = 63,
  kTokAddMemoFld = 64,
  kTokFindEq = 65,
  kTokFindGt = 66,
  kTokFindGe = 67,
  kTokErrorInfo = 68,
  kTokClose = 69,
  kTokSqlError = 70,
  kTokBegFormText = 71,
  kTokIsNull = 72,
  kTokBegFields = 73,
  kTokNextField = 74,
  kTokFieldName = 75,
  kTokFieldType = 76,
  kTokFieldSize = 77,
  kTokDebug = 254,
};

inline constexpr std::int32_t kDatabaseTokenCount = 81;

// The table itself (the engine takes a non-const pointer; nothing writes it).
TokenEntry* DatabaseTokenTable() noexcept;

}  // namespace lark::larkdb
