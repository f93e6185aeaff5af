/*
 * The binary interface of the message-base engine, kz.so ("KZ.DLL" in the
 * program folder): the types, record layouts, function-pointer types and
 * calling rules that a client binding the engine's exports by name relies
 * on. Plain C; usable from C and C++.
 *
 * Calling rules
 * - Any thread may call. The engine runs one call at a time in the
 *   process; a handle is used by one thread at a time.
 * - A handle is the pointer TallowbrookInit returns, live until
 *   TallowbrookDone. A null or unknown handle (one never returned, or
 *   already done) is never read: the call answers its failure value (0,
 *   null, nothing) and leaves every buffer unchanged.
 * - No exception leaves an export. A call that met an I/O failure (or
 *   failed inside for any other reason) answers what it has (0, nothing
 *   found, an unchanged buffer) and raises the handle's error counter by
 *   exactly 1.
 * - A call whose writes went in but whose flush to disk (fdatasync) failed
 *   answers as done (what it wrote stays and reads back, and is never
 *   undone) and raises the error counter by 1 too: a client that stored a
 *   change tells by the counter that it may not all be on the disk.
 * - No lock outlives a call: after any export returns, the handle holds no
 *   byte-range lock on any file.
 * - A callback must not call the engine (the maintenance calls, which
 *   bring the only callbacks, refuse such a call).
 *
 * Arguments
 * - A string argument is a const uint8_t* short string: a length byte and
 *   up to 255 bytes. A null string reads as empty. An out string is a
 *   caller buffer of 256 bytes that receives a short string. The banner
 *   buffer receives KZ_BANNER_SIZE (28) bytes.
 * - Flags are int32_t. "= 1" flags (OpenSub's three, UnpackMsg's skip first
 *   line) count only when the whole value is 1 (2 and 256 are false).
 *   MsgPost's make message id and link member mail, and KillFile's delete
 *   file, count when the whole 32-bit value is not 0 (256 is true).
 *   OpenDir's and OpenDirByName's open descriptions count when their low
 *   byte is not 0 (256 is false, -1 true).
 * - Records cross as byte buffers of their size in the data set's
 *   little-endian layout, never as C structs; the KZ_* offsets below name
 *   the fields, kz_get_* and kz_put_* read and write them.
 * - Lists: SubListCount and GetListIndexNo number the lists 0 (areas) and
 *   1 (directories); GetListRAMNo and GetRamIndex number them 1 and 2.
 *
 * Name look-ups and access checks
 *   OpenSub and OpenDirByName resolve a name by the exact look-up, then by
 *   prefix, then by substring: "GEN" may open GENEALOG. A caller that
 *   checked access for the name it was given must first require an exact
 *   hit of GetRamIndex (list 1 areas, 2 directories) for that name and open
 *   only then; otherwise access checked for "GEN" would open another area.
 *
 * The handle's copies are not live views of the files
 * - The Subtype copy (GetSubtypePtr) is the area header as read at the
 *   handle's last OpenSub with headers = 1, or at its last outermost area
 *   hold: posting, editing, killing, trimming, SetLogged, ChangeSub (and
 *   the maintenance calls' adding and repairing of areas).
 * - The DirHeader copy (GetDirHeaderPtr) is the directory header as read
 *   at the handle's last OpenDir or OpenDirByName, NewFile that added a
 *   file, or KillFile, and the tree header that ChangeDir kept (and the
 *   maintenance calls' adding and repairing of directories).
 * - Neither follows the board's or another handle's changes by itself: a
 *   client that serves requests opens its area or directory once per
 *   request (reuse within one request is fine).
 * - The error counter (GetErrorCountPtr) is current whenever no call on the
 *   handle runs. The thread that makes the calls reads all three between
 *   calls. Both copies are writable: a maintenance caller edits the copy
 *   and ChangeSub or ChangeDir writes what it edited.
 *
 * DOS paths
 *   FilePath answers a folder in the data set's DOS form. A client turns a
 *   folder (from FilePath or DirHeader byte 85) joined with a file name into
 *   a host path with the engine's own translator, lark::kz::DosPathToHost of
 *   lark/kz_dos_path.h (C++), given the board folder it gave
 *   TallowbrookInit; never with a translator of its own.
 *
 * MsgBuffer
 *   Native pointers, default alignment: callers reserve sizeof(MsgBuffer),
 *   never 4006 or 4012. Its strings are short strings that the engine
 *   allocates. A caller may rewrite bytes inside a line's storage (a line
 *   turned into a C string in place and back) but never frees or replaces
 *   a pointer; DeleteLine and DisposeMsg free a line by the allocator's own
 *   record of the block, never by its length byte. Every line holds at
 *   least 78 bytes of storage and at least its length + 1.
 */
#ifndef KZ_API_H
#define KZ_API_H

#include <stdint.h>

#include "lark/kz_msg_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The client handle: opaque to callers. */
typedef struct HandleRec HandleRec;

typedef KzMsgBuffer MsgBuffer;

/* The engine's own identification, copied by TallowbrookInit. */
#define KZ_BANNER "Tallowbrook Message DLL 2.0"
#define KZ_BANNER_SIZE 28
#define KZ_STRING_SIZE 256

/* The handle's documented layout: HandleSize answers KZ_HANDLE_SIZE and
 * the first bytes of a handle follow it. Project code reads these fields
 * only through GetSubtypePtr, GetDirHeaderPtr and GetErrorCountPtr. */
#define KZ_HANDLE_SIZE 2477
#define KZ_HANDLE_SUBTYPE 1203
#define KZ_HANDLE_DIRCONTEXT 1346
#define KZ_HANDLE_DIRHEADER 2142
#define KZ_HANDLE_ERROR_COUNT 2472

/* Record sizes. */
#define KZ_MSGHEADER_SIZE 256
#define KZ_SUBTYPE_SIZE 128
#define KZ_DIRREC_SIZE 256
#define KZ_DIRHEADER_SIZE 256
#define KZ_LISTREC_SIZE 160
#define KZ_RAMENTRY_SIZE 16
#define KZ_MEMBERREC_SIZE 128
#define KZ_ENGINEDATE_SIZE 3 /* year - 1900, month, day */

/* MsgHeader. _FIELD: bytes of a short-string field (length byte included). */
#define KZ_MSGHDR_STATUS 0 /* 0 in use, 255 free */
#define KZ_MSGHDR_NUMBER 1
#define KZ_MSGHDR_ID 5
#define KZ_MSGHDR_TEXT 17 /* first text record */
#define KZ_MSGHDR_FROM 21
#define KZ_MSGHDR_TO 51
#define KZ_MSGHDR_NAME_FIELD 26
#define KZ_MSGHDR_SUBJECT 81
#define KZ_MSGHDR_SUBJECT_FIELD 41
#define KZ_MSGHDR_HOUR 122
#define KZ_MSGHDR_MINUTE 123
#define KZ_MSGHDR_DATE 124 /* EngineDate */
#define KZ_MSGHDR_REPLIES 131
#define KZ_MSGHDR_KIND 176
#define KZ_MSGKIND_SENDER_ADDRESS 3 /* the text starts with the sender's Internet address */
#define KZ_MSGKIND_INTERNET_RECIPIENT 4
#define KZ_MSGHDR_ATTACH 177
#define KZ_MSGHDR_ATTACH_FIELD 13
/* The message-board plug-in's, not the engine's (outside the block an edit
 * replaces, so an edit keeps it): not 0 = the sender name is no web login
 * of the writer (posted without a login, or under another name). */
#define KZ_MSGHDR_UNOWNED 191
#define KZ_MSGHDR_KEEP 196
#define KZ_MSGHDR_LOGGED 197
#define KZ_MSGHDR_PREV_NUMBER 198
#define KZ_MSGHDR_NEXT_NUMBER 202
#define KZ_MSGHDR_PREV_THREAD 206 /* ids, thread order */
#define KZ_MSGHDR_NEXT_THREAD 210
#define KZ_MSGHDR_ROOT 214
#define KZ_MSGHDR_PARENT 222
#define KZ_MSGHDR_PREV_MAIL 226 /* numbers, the member's mail chain */
#define KZ_MSGHDR_NEXT_MAIL 230

/* Subtype (the area header). */
#define KZ_SUBTYPE_TITLE 6
#define KZ_SUBTYPE_TITLE_FIELD 41
#define KZ_SUBTYPE_ANONYMOUS 79 /* the message-board plug-in's; not the engine's */
#define KZ_SUBTYPE_COUNT 83
#define KZ_SUBTYPE_HIGHEST 87
#define KZ_SUBTYPE_FIRST 91
#define KZ_SUBTYPE_LAST 95

/* DirRec (a file record). */
#define KZ_DIRREC_STATUS 0 /* 255 free */
#define KZ_DIRREC_NEXT_BY_DATE 13
#define KZ_DIRREC_NAME 17
#define KZ_DIRREC_NAME_FIELD 13
#define KZ_DIRREC_SHORT_DESC 30
#define KZ_DIRREC_SHORT_DESC_FIELD 41
#define KZ_DIRREC_EXTRA1 71
#define KZ_DIRREC_EXTRA2 132 /* or the alternate path when IN_ALT_PATH is 1 */
#define KZ_DIRREC_EXTRA_FIELD 61
#define KZ_DIRREC_SIZE128 194 /* size div 128 */
#define KZ_DIRREC_DATE 204 /* EngineDate */
#define KZ_DIRREC_DOWNLOADS 207
#define KZ_DIRREC_PASSWORD 211 /* 3 bytes, the file-library plug-in's */
#define KZ_DIRREC_MISSING 214
#define KZ_DIRREC_DESCRIPTION 215 /* first long-description record */
#define KZ_DIRREC_IN_ALT_PATH 219

/* DirHeader (a directory header). */
#define KZ_DIRHDR_ROOT 0
#define KZ_DIRHDR_LIST_HEAD 4
#define KZ_DIRHDR_FILE_COUNT 8
#define KZ_DIRHDR_TITLE 17
#define KZ_DIRHDR_TITLE_FIELD 41
#define KZ_DIRHDR_FILES_PATH 85 /* DOS form */
#define KZ_DIRHDR_FILES_PATH_FIELD 39
#define KZ_DIRHDR_DOWNLOAD_COPY 147 /* the file-library plug-in's */

/* ListRec (an area or directory list record). */
#define KZ_LISTREC_STATUS 0
#define KZ_LISTREC_NAME 17
#define KZ_LISTREC_NAME_FIELD 9
#define KZ_LISTREC_DATA_PATH 26
#define KZ_LISTREC_DATA_PATH_FIELD 41
#define KZ_LISTREC_TITLE 67
#define KZ_LISTREC_TITLE_FIELD 41

/* RamEntry. */
#define KZ_RAMENTRY_RECORD 0 /* 16-bit list record number, 0 = taken out */
#define KZ_RAMENTRY_NAME 2
#define KZ_RAMENTRY_NAME_FIELD 9
#define KZ_RAMENTRY_BYTE 11
#define KZ_RAMENTRY_VALUE 12

/* MemberRec. */
#define KZ_MEMBER_NAME 17
#define KZ_MEMBER_NAME_FIELD 26
#define KZ_MEMBER_HIGH_READ 49
#define KZ_MEMBER_FIRST_MAIL 53
#define KZ_MEMBER_LAST_MAIL 57
#define KZ_MEMBER_LAST_MAIL_RECORD 61

/* FindHeader's and SetLogged's key types. */
#define KZ_BY_NUMBER 1
#define KZ_BY_ID 2

/* Little-endian fields of a record buffer. */
static inline uint16_t kz_get_u16(const uint8_t* rec, int offset) {
  return (uint16_t)(rec[offset] | (rec[offset + 1] << 8));
}
static inline int32_t kz_get_i32(const uint8_t* rec, int offset) {
  return (int32_t)((uint32_t)rec[offset] | ((uint32_t)rec[offset + 1] << 8) |
                   ((uint32_t)rec[offset + 2] << 16) | ((uint32_t)rec[offset + 3] << 24));
}
static inline void kz_put_u16(uint8_t* rec, int offset, uint16_t v) {
  rec[offset] = (uint8_t)v;
  rec[offset + 1] = (uint8_t)(v >> 8);
}
static inline void kz_put_i32(uint8_t* rec, int offset, int32_t v) {
  uint32_t u = (uint32_t)v;
  rec[offset] = (uint8_t)u;
  rec[offset + 1] = (uint8_t)(u >> 8);
  rec[offset + 2] = (uint8_t)(u >> 16);
  rec[offset + 3] = (uint8_t)(u >> 24);
}

/* Function-pointer types, one per export, for binding by name. */
typedef HandleRec* (*KzTallowbrookInitFn)(const uint8_t* boardDir, const uint8_t* areaOrderFile,
                                          const uint8_t* dirOrderFile, uint8_t* banner);
typedef void (*KzTallowbrookDoneFn)(HandleRec* h);
typedef int32_t (*KzHandleSizeFn)(void);
typedef int32_t (*KzGetMemoryFn)(void);
typedef int32_t (*KzGetHandleCountFn)(void);
typedef void (*KzClearMsgFn)(MsgBuffer* msg);
typedef void (*KzAddLineFn)(MsgBuffer* msg, const uint8_t* line);
typedef void (*KzInsertLineFn)(MsgBuffer* msg, const uint8_t* line, int32_t index);
typedef void (*KzDeleteLineFn)(MsgBuffer* msg, int32_t index);
typedef void (*KzDisposeMsgFn)(MsgBuffer* msg);
typedef void (*KzAddIAddrFn)(MsgBuffer* msg, const uint8_t* address);
typedef int32_t (*KzSubListCountFn)(HandleRec* h, int32_t list);
typedef void (*KzGetListRAMNoFn)(HandleRec* h, int32_t index, int32_t list, uint8_t* ramEntry);
typedef void (*KzGetListIndexNoFn)(HandleRec* h, int32_t index, int32_t list, uint8_t* listRec);
typedef int32_t (*KzGetRamIndexFn)(HandleRec* h, const uint8_t* name, int32_t list);
typedef int32_t (*KzOpenSubFn)(HandleRec* h, const uint8_t* name, int32_t headers, int32_t texts,
                               int32_t members);
typedef void (*KzCloseSubFn)(HandleRec* h);
typedef uint8_t* (*KzGetSubtypePtrFn)(HandleRec* h);
typedef int32_t (*KzFindHeaderFn)(HandleRec* h, uint8_t* header, int32_t type, int32_t key, int32_t hint);
typedef void (*KzUnpackMsgFn)(HandleRec* h, int32_t firstText, MsgBuffer* msg, int32_t skipFirstLine);
typedef void (*KzGetIAddressFn)(HandleRec* h, int32_t firstText, uint8_t* address);
typedef int32_t (*KzSearchTextFn)(HandleRec* h, const uint8_t* header, const uint8_t* pattern);
typedef void (*KzSetLoggedFn)(HandleRec* h, int32_t key, int32_t type);
typedef void (*KzChangeSubFn)(HandleRec* h);
typedef int32_t (*KzMsgPostFn)(HandleRec* h, const MsgBuffer* msg, uint8_t* header, int32_t replyRef,
                               int32_t makeId, int32_t linkMail, int32_t editNumber);
typedef int32_t (*KzKillMsgIdFn)(HandleRec* h, int32_t number);
typedef void (*KzAutoTrimFn)(HandleRec* h);
typedef int32_t (*KzSearchDescriptionFn)(HandleRec* h, const uint8_t* dirRec, const uint8_t* pattern);
typedef void (*KzGetDescriptionFn)(HandleRec* h, int32_t firstRecord, MsgBuffer* msg);
typedef int32_t (*KzOpenDirFn)(HandleRec* h, const uint8_t* listRec, int32_t descriptions);
typedef void (*KzCloseDirFn)(HandleRec* h);
typedef void (*KzReadDirFn)(HandleRec* h, uint8_t* dirRec, int32_t record);
typedef void (*KzWriteDirFn)(HandleRec* h, const uint8_t* dirRec, int32_t record);
typedef void (*KzDsearchFn)(HandleRec* h, const uint8_t* name, uint8_t* dirRec, int32_t* record);
typedef void (*KzFilePathFn)(HandleRec* h, const uint8_t* dirRec, uint8_t* folder);
typedef int32_t (*KzOpenDirByNameFn)(HandleRec* h, const uint8_t* name, int32_t descriptions);
typedef int32_t (*KzDirRecsFn)(HandleRec* h);
typedef int32_t (*KzDescRecsFn)(HandleRec* h);
typedef void (*KzUpdateFileCountFn)(HandleRec* h, uint8_t* dirRec, int32_t record);
typedef uint8_t* (*KzGetDirHeaderPtrFn)(HandleRec* h);
typedef void (*KzChangeDirFn)(HandleRec* h);
typedef void (*KzNewFileFn)(HandleRec* h, const uint8_t* dirRec, const MsgBuffer* description);
typedef void (*KzKillFileFn)(HandleRec* h, const uint8_t* name, int32_t deleteFile);
typedef int32_t (*KzMSearchFn)(HandleRec* h, const uint8_t* name, uint8_t* member);
typedef int32_t (*KzAddMemberFn)(HandleRec* h, const uint8_t* name, uint8_t* member);
typedef int32_t (*KzDeleteMemberFn)(HandleRec* h, const uint8_t* name);
typedef void (*KzUpdateHighMsgFn)(HandleRec* h, const uint8_t* name, int32_t number);
typedef const int32_t* (*KzGetErrorCountPtrFn)(HandleRec* h);

/* The maintenance interface (no plug-in binds it). Results are bytes, 1 or
 * 0. AddSubboard takes a Subtype (KZ_SUBTYPE_SIZE bytes), AddDirectory a
 * DirHeader (KZ_DIRHEADER_SIZE bytes); data paths are DOS paths. The
 * delete-files flags count when their low byte is not 0 (256 is false, -1
 * true). A repair reports its steps through the ProgressProc (or none):
 * the step's text and a percentage 0 to 100, only when it changed within
 * the step. The callback runs under the engine's lock: it must be short,
 * and an engine call made from it answers its failure value at once. */
typedef void (*ProgressProc)(const char* text, int32_t percent);
typedef uint8_t (*KzAddSubboardFn)(HandleRec* h, const uint8_t* name, const uint8_t* subtype,
                                   const uint8_t* dataPath);
typedef uint8_t (*KzDeleteSubboardFn)(HandleRec* h, const uint8_t* name, int32_t deleteFiles);
typedef uint8_t (*KzAddDirectoryFn)(HandleRec* h, const uint8_t* name, const uint8_t* dirHeader,
                                    const uint8_t* dataPath);
typedef uint8_t (*KzDeleteDirectoryFn)(HandleRec* h, const uint8_t* name, int32_t deleteFiles);
typedef uint8_t (*KzRepairSubboardFn)(HandleRec* h, ProgressProc progress);
typedef uint8_t (*KzRepairLibraryFn)(HandleRec* h, ProgressProc progress);

/* Prototypes, for code linked with the engine's export layer (the engine's
 * own tests); clients bind by name. */
#ifdef KZ_API_PROTOTYPES
HandleRec* TallowbrookInit(const uint8_t* boardDir, const uint8_t* areaOrderFile, const uint8_t* dirOrderFile,
                           uint8_t* banner);
void TallowbrookDone(HandleRec* h);
int32_t HandleSize(void);
int32_t GetMemory(void);
int32_t GetHandleCount(void);
void ClearMsg(MsgBuffer* msg);
void AddLine(MsgBuffer* msg, const uint8_t* line);
void InsertLine(MsgBuffer* msg, const uint8_t* line, int32_t index);
void DeleteLine(MsgBuffer* msg, int32_t index);
void DisposeMsg(MsgBuffer* msg);
void AddIAddr(MsgBuffer* msg, const uint8_t* address);
int32_t SubListCount(HandleRec* h, int32_t list);
void GetListRAMNo(HandleRec* h, int32_t index, int32_t list, uint8_t* ramEntry);
void GetListIndexNo(HandleRec* h, int32_t index, int32_t list, uint8_t* listRec);
int32_t GetRamIndex(HandleRec* h, const uint8_t* name, int32_t list);
int32_t OpenSub(HandleRec* h, const uint8_t* name, int32_t headers, int32_t texts, int32_t members);
void CloseSub(HandleRec* h);
uint8_t* GetSubtypePtr(HandleRec* h);
int32_t FindHeader(HandleRec* h, uint8_t* header, int32_t type, int32_t key, int32_t hint);
void UnpackMsg(HandleRec* h, int32_t firstText, MsgBuffer* msg, int32_t skipFirstLine);
void GetIAddress(HandleRec* h, int32_t firstText, uint8_t* address);
int32_t SearchText(HandleRec* h, const uint8_t* header, const uint8_t* pattern);
void SetLogged(HandleRec* h, int32_t key, int32_t type);
void ChangeSub(HandleRec* h);
int32_t MsgPost(HandleRec* h, const MsgBuffer* msg, uint8_t* header, int32_t replyRef, int32_t makeId,
                int32_t linkMail, int32_t editNumber);
int32_t KillMsgId(HandleRec* h, int32_t number);
void AutoTrim(HandleRec* h);
int32_t SearchDescription(HandleRec* h, const uint8_t* dirRec, const uint8_t* pattern);
void GetDescription(HandleRec* h, int32_t firstRecord, MsgBuffer* msg);
int32_t OpenDir(HandleRec* h, const uint8_t* listRec, int32_t descriptions);
void CloseDir(HandleRec* h);
void ReadDir(HandleRec* h, uint8_t* dirRec, int32_t record);
void WriteDir(HandleRec* h, const uint8_t* dirRec, int32_t record);
void Dsearch(HandleRec* h, const uint8_t* name, uint8_t* dirRec, int32_t* record);
void FilePath(HandleRec* h, const uint8_t* dirRec, uint8_t* folder);
int32_t OpenDirByName(HandleRec* h, const uint8_t* name, int32_t descriptions);
int32_t DirRecs(HandleRec* h);
int32_t DescRecs(HandleRec* h);
void UpdateFileCount(HandleRec* h, uint8_t* dirRec, int32_t record);
uint8_t* GetDirHeaderPtr(HandleRec* h);
void ChangeDir(HandleRec* h);
void NewFile(HandleRec* h, const uint8_t* dirRec, const MsgBuffer* description);
void KillFile(HandleRec* h, const uint8_t* name, int32_t deleteFile);
int32_t MSearch(HandleRec* h, const uint8_t* name, uint8_t* member);
int32_t AddMember(HandleRec* h, const uint8_t* name, uint8_t* member);
int32_t DeleteMember(HandleRec* h, const uint8_t* name);
void UpdateHighMsg(HandleRec* h, const uint8_t* name, int32_t number);
const int32_t* GetErrorCountPtr(HandleRec* h);
uint8_t AddSubboard(HandleRec* h, const uint8_t* name, const uint8_t* subtype, const uint8_t* dataPath);
uint8_t DeleteSubboard(HandleRec* h, const uint8_t* name, int32_t deleteFiles);
uint8_t AddDirectory(HandleRec* h, const uint8_t* name, const uint8_t* dirHeader, const uint8_t* dataPath);
uint8_t DeleteDirectory(HandleRec* h, const uint8_t* name, int32_t deleteFiles);
uint8_t RepairSubboard(HandleRec* h, ProgressProc progress);
uint8_t RepairLibrary(HandleRec* h, ProgressProc progress);
#endif /* KZ_API_PROTOTYPES */

#ifdef __cplusplus
}
#endif

#endif /* KZ_API_H */
