// The database pages' token table, in the engine's matching order.
#include "larkdb/token_table.h"

namespace lark::larkdb {
namespace {

// Three codes appear under two names each. $MOREFORMTEXT shares kTokMoreMemo, $FORMLINE shares
// kTokMemoLine and $ENDFORMTEXT shares kTokEndMemoText, so form text runs through the memo
// handlers. $BEGFORMTEXT has a code of its own. kTokMaxHits and kTokVSql are listed although
// token_handlers registers no handler for them. The 81 entries written here fill the array up to
// kDatabaseTokenCount; any slots beyond them are zero-initialized. The array is not const, because
// DatabaseTokenTable hands it out for writing.
TokenEntry g_tokens[kDatabaseTokenCount] = {
    {kTokField, "$FIELD"},           {kTokXField, "$XFIELD"},         {kTokXString, "$XSTRING"},
    {kTokFound, "$FOUND"},           {kTokNextRec, "$NEXTREC"},       {kTokNextUnique, "$NEXTUNIQUE"},
    {kTokPrevUnique, "$PREVUNIQUE"}, {kTokUniqueCount, "$UNIQUECOUNT"}, {kTokIsNull, "$ISNULL"},
    {kTokError, "$ERROR"},           {kTokView, "$VIEW"},             {kTokTable, "$TABLE"},
    {kTokRecCount, "$RECCOUNT"},     {kTokMaxHits, "$MAXHITS"},       {kTokPrevRec, "$PREVREC"},
    {kTokRelRec, "$RELREC"},         {kTokFindRec, "$FINDREC"},       {kTokFindEq, "$FINDEQ"},
    {kTokFindGt, "$FINDGT"},         {kTokFindGe, "$FINDGE"},         {kTokClose, "$CLOSE"},
    {kTokSetToBook, "$SETTOBOOK"},   {kTokGetBook, "$GETBOOK"},       {kTokSetBeg, "$SETBEG"},
    {kTokSetEnd, "$SETEND"},         {kTokBof, "$BOF"},               {kTokEof, "$EOF"},
    {kTokSql, "$SQL"},               {kTokVSql, "$VSQL"},             {kTokSetFilter, "$SETFILTER"},
    {kTokShowFilter, "$SHOWFILTER"}, {kTokFormData, "$FORMDATA"},     {kTokSetPage, "$SETPAGE"},
    {kTokPageSize, "$PAGESIZE"},     {kTokKey, "$KEY"},               {kTokFirstKey, "$FIRSTKEY"},
    {kTokLastKey, "$LASTKEY"},       {kTokNextPgKey, "$NEXTPGKEY"},   {kTokPrevPgKey, "$PREVPGKEY"},
    {kTokFirstPgKey, "$FIRSTPGKEY"}, {kTokLastPgKey, "$LASTPGKEY"},   {kTokBeginForm, "$BEGINFORM"},
    {kTokMoreForm, "$MOREFORM"},     {kTokIncForm, "$INCFORM"},       {kTokFormField, "$FORMFIELD"},
    {kTokSelect, "$SELECT"},         {kTokActiveCount, "$ACTIVECOUNT"}, {kTokBegMemoText, "$BEGMEMOTEXT"},
    {kTokEndMemoText, "$ENDMEMOTEXT"}, {kTokMoreMemo, "$MOREMEMO"},   {kTokMemoLine, "$MEMOLINE"},
    {kTokSetIndex, "$SETINDEX"},     {kTokKeyRange, "$KEYRANGE"},     {kTokResetRange, "$RESETRANGE"},
    {kTokParam, "$PARAM"},           {kTokCache, "$CACHE"},           {kTokHitCount, "$HITCOUNT"},
    {kTokZPadL, "$ZPADL"},           {kTokIncField, "$INCFIELD"},     {kTokDecField, "$DECFIELD"},
    {kTokSetField, "$SETFIELD"},     {kTokInitRec, "$INITREC"},       {kTokInsertRec, "$INSERTREC"},
    {kTokModifyRec, "$MODIFYREC"},   {kTokDeleteRec, "$DELETEREC"},   {kTokOpenMemo, "$OPENMEMO"},
    {kTokClearMemo, "$CLEARMEMO"},   {kTokAddMemoLn, "$ADDMEMOLN"},   {kTokAddMemoFld, "$ADDMEMOFLD"},
    {kTokBegFormText, "$BEGFORMTEXT"}, {kTokMoreMemo, "$MOREFORMTEXT"}, {kTokMemoLine, "$FORMLINE"},
    {kTokEndMemoText, "$ENDFORMTEXT"}, {kTokBegFields, "$BEGFIELDS"}, {kTokNextField, "$NEXTFIELD"},
    {kTokFieldName, "$FIELDNAME"},   {kTokFieldType, "$FIELDTYPE"},   {kTokFieldSize, "$FIELDSIZE"},
    {kTokDebug, "$DEBUG"},           {kTokErrorInfo, "$ERRORINFO"},   {kTokSqlError, "$SQLERROR"},
};

}  // namespace

// Returns the one shared array, so an edit made through this pointer is seen by every later
// caller.
TokenEntry* DatabaseTokenTable() noexcept { return g_tokens; }

}  // namespace lark::larkdb
