/* The plain-C client of the engine (C11). */
#include "c_client.h"

#include <stdint.h>
#include <string.h>

#include "kz_api.h"

/* The binding: the line-list calls first, then the session's calls, then
 * the three accessors. */
struct Binding {
  /* The fields must stay in kNames order: RunCClient fills them by index, treating the struct as
     an array of function pointers. */
  KzClearMsgFn ClearMsg;
  KzAddLineFn AddLine;
  KzInsertLineFn InsertLine;
  KzDeleteLineFn DeleteLine;
  KzAddIAddrFn AddIAddr;
  KzDisposeMsgFn DisposeMsg;
  KzTallowbrookInitFn TallowbrookInit;
  KzTallowbrookDoneFn TallowbrookDone;
  KzHandleSizeFn HandleSize;
  KzGetMemoryFn GetMemory;
  KzSubListCountFn SubListCount;
  KzGetListRAMNoFn GetListRAMNo;
  KzGetListIndexNoFn GetListIndexNo;
  KzGetRamIndexFn GetRamIndex;
  KzOpenSubFn OpenSub;
  KzCloseSubFn CloseSub;
  KzFindHeaderFn FindHeader;
  KzUnpackMsgFn UnpackMsg;
  KzGetIAddressFn GetIAddress;
  KzSearchTextFn SearchText;
  KzSetLoggedFn SetLogged;
  KzMsgPostFn MsgPost;
  KzKillMsgIdFn KillMsgId;
  KzAutoTrimFn AutoTrim;
  KzSearchDescriptionFn SearchDescription;
  KzGetDescriptionFn GetDescription;
  KzCloseDirFn CloseDir;
  KzReadDirFn ReadDir;
  KzWriteDirFn WriteDir;
  KzDsearchFn Dsearch;
  KzFilePathFn FilePath;
  KzOpenDirByNameFn OpenDirByName;
  KzDirRecsFn DirRecs;
  KzDescRecsFn DescRecs;
  KzUpdateFileCountFn UpdateFileCount;
  KzNewFileFn NewFile;
  KzKillFileFn KillFile;
  KzMSearchFn MSearch;
  KzAddMemberFn AddMember;
  KzDeleteMemberFn DeleteMember;
  KzUpdateHighMsgFn UpdateHighMsg;
  KzGetSubtypePtrFn GetSubtypePtr;
  KzGetDirHeaderPtrFn GetDirHeaderPtr;
  KzGetErrorCountPtrFn GetErrorCountPtr;
};

/* Each entry names the export stored in the Binding field at the same position. */
static const char* const kNames[] = {
    "ClearMsg",        "AddLine",         "InsertLine",       "DeleteLine",     "AddIAddr",
    "DisposeMsg",      "TallowbrookInit", "TallowbrookDone",  "HandleSize",     "GetMemory",
    "SubListCount",    "GetListRAMNo",    "GetListIndexNo",   "GetRamIndex",    "OpenSub",
    "CloseSub",        "FindHeader",      "UnpackMsg",        "GetIAddress",    "SearchText",
    "SetLogged",       "MsgPost",         "KillMsgId",        "AutoTrim",       "SearchDescription",
    "GetDescription",  "CloseDir",        "ReadDir",          "WriteDir",       "Dsearch",
    "FilePath",        "OpenDirByName",   "DirRecs",          "DescRecs",       "UpdateFileCount",
    "NewFile",         "KillFile",        "MSearch",          "AddMember",      "DeleteMember",
    "UpdateHighMsg",   "GetSubtypePtr",   "GetDirHeaderPtr",  "GetErrorCountPtr",
};

/* Keeps the name count and the field count in step; any added entry must appear in both. */
_Static_assert(sizeof(kNames) / sizeof(kNames[0]) == 44, "41 names and three accessors");
_Static_assert(sizeof(struct Binding) == 44 * sizeof(void (*)(void)), "one pointer per name");
/* On builds where pointers are not 8 bytes the condition is true at once, so the size is pinned
   only on 64-bit builds. */
_Static_assert(sizeof(void*) != 8 || sizeof(MsgBuffer) == 8016, "the message buffer with native pointers");
_Static_assert(offsetof(MsgBuffer, lines) == 2 * sizeof(void*), "count and address before the lines");

/* Writes a length byte followed by the text, with no terminator. The text is clipped at 255 bytes
   so it fits a 256-byte buffer: "GENERAL" becomes 7 followed by its 7 letters, 8 bytes in all. */
static void ShortString(uint8_t* out, const char* text) {
  size_t n = strlen(text);
  if (n > 255) n = 255;
  out[0] = (uint8_t)n;
  memcpy(out + 1, text, n);
}

int RunCClient(CClientLookup lookup, void* context, const char* boardDir, int number, char* text, size_t size,
               int* names) {
  struct Binding b;
  /* Relies on the size assertion above: the struct is walked as consecutive function-pointer
     slots. */
  void (**slot)(void) = (void (**)(void))&b;
  *names = 0;
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    void* p = lookup(context, kNames[i]);
    if (!p) return 1;
    /* C defines no conversion between void* and a function pointer, so the pointer's bytes are
       copied into the slot instead. */
    memcpy(&slot[i], &p, sizeof p);
    /* The count is raised only after a successful bind, so on failure `names` tells how many names
       were bound before the missing one. */
    ++*names;
  }
  /* Each failure returns its step number, here 2; the header of this file lists the steps. */
  if (b.HandleSize() != KZ_HANDLE_SIZE) return 2;

  uint8_t dir[256], areaOrder[256], dirOrder[256], banner[60];
  ShortString(dir, boardDir);
  ShortString(areaOrder, "WEBKZ.SUB");
  ShortString(dirOrder, "WEBKZ.DIR");
  HandleRec* h = b.TallowbrookInit(dir, areaOrder, dirOrder, banner);
  if (!h) return 3;
  if (memcmp(banner, KZ_BANNER, KZ_BANNER_SIZE) != 0) return 4;
  /* Read at the end, after the message is processed, to prove that none of the client's calls
     counted an error. */
  const int32_t* errors = b.GetErrorCountPtr(h);

  uint8_t area[256];
  ShortString(area, "GENERAL");
  if (b.OpenSub(h, area, 1, 1, 1) != 1) return 5;
  /* The open area must report at least one message. */
  if (kz_get_i32(b.GetSubtypePtr(h), KZ_SUBTYPE_COUNT) <= 0) return 6;
  uint8_t header[KZ_MSGHEADER_SIZE];
  if (b.FindHeader(h, header, KZ_BY_NUMBER, number, 0) == 0) return 7;

  MsgBuffer msg;
  b.ClearMsg(&msg);
  b.UnpackMsg(h, kz_get_i32(header, KZ_MSGHDR_TEXT), &msg, 0);
  if (msg.count == 0) return 8;
  /* In place to C strings and back, as the binding does. */
  for (uint16_t i = 0; i < msg.count; ++i) {
    uint8_t* line = msg.lines[i];
    uint8_t n = line[0];
    /* Moves the n text bytes down over the length byte and ends them with 0 at position n. For
       example, 3 'a' 'b' 'c' becomes "abc" followed by 0 in the same 4 bytes. */
    memmove(line, line + 1, n);
    line[n] = 0;
  }
  size_t used = 0;
  text[0] = 0;
  for (uint16_t i = 0; i < msg.count; ++i) {
    const char* line = (const char*)msg.lines[i];
    size_t n = strlen(line);
    /* Two extra bytes hold the newline and the terminator. With size 10, used 5 and a 3-byte line,
       5+3+2 is 10 and the line fits; one more byte of line returns 9, leaving `text` ended after
       the lines copied so far. */
    if (used + n + 2 > size) return 9;
    memcpy(text + used, line, n);
    used += n;
    text[used++] = '\n';
    text[used] = 0;
  }
  for (uint16_t i = 0; i < msg.count; ++i) {
    uint8_t* line = msg.lines[i];
    size_t n = strlen((const char*)line);
    /* Moves the text up one byte and puts the length back in front, so DisposeMsg receives the
       lines in the engine's form. */
    memmove(line + 1, line, n);
    line[0] = (uint8_t)n;
  }
  b.DisposeMsg(&msg);
  /* Checked before TallowbrookDone ends the session that this pointer came from. */
  if (*errors != 0) return 10;
  b.TallowbrookDone(h);
  return 0;
}
