// The engine calls of a session: each passes the session's handle, and a
// text argument given as a C++ text becomes the short string the engine
// takes. A session that is not usable makes no call and answers the
// call's failure value (0, nothing found, an unchanged buffer).
//
// Names that do not fit their field are refused, never cut: the call is not
// made. Names that the engine looks up upper-cased are upper-cased in a
// copy; the caller's buffer is never written.
//
// Records are byte buffers of their KZ_*_SIZE (kz_api.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kzbind/engine_session.h"

namespace lark::kzbind {

class LineList;

// Longest name MSearch, UpdateHighMsg, KillFile and GetRamIndex pass.
inline constexpr std::size_t kLookupNameMax = 39;
// Longest file name Dsearch passes.
inline constexpr std::size_t kFileNameMax = 12;

int32_t GetMemory(EngineSession& s);
int32_t SubListCount(EngineSession& s, int32_t list);
void GetListRAMNo(EngineSession& s, int32_t index, int32_t list, uint8_t* ramEntry);
void GetListIndexNo(EngineSession& s, int32_t index, int32_t list, uint8_t* listRec);
// The list index of `name` (upper-cased), or the engine's "none".
int32_t GetRamIndex(EngineSession& s, std::string_view name, int32_t list);

// Opens an area with the parts asked. A name over 8 characters answers 0
// without a call; the area already open through this session under the
// same name (without case), with every part asked already open, answers 1
// without a call. A failed open forgets the open area.
int32_t OpenSub(EngineSession& s, std::string_view name, bool headers, bool texts, bool members);
// Closes the open area; the session forgets it.
void CloseSub(EngineSession& s);
int32_t FindHeader(EngineSession& s, uint8_t* header, int32_t type, int32_t key, int32_t hint);
// Appends the message's lines to `lines` (the first skipped when asked);
// InitLineList empties a list first.
void UnpackMsg(EngineSession& s, int32_t firstText, LineList& lines, bool skipFirstLine);
// The message's Internet address.
std::string GetIAddress(EngineSession& s, int32_t firstText);
int32_t SearchText(EngineSession& s, const uint8_t* header, const uint8_t* pattern);
void SetLogged(EngineSession& s, int32_t key, int32_t type);
int32_t MsgPost(EngineSession& s, const LineList& lines, uint8_t* header, int32_t replyRef, int32_t makeId,
                int32_t linkMail, int32_t editNumber);
void AutoTrim(EngineSession& s);
// True when the message was deleted; otherwise the session's error count
// tells a refusal by the engine's files from a number that names none.
bool KillMsgId(EngineSession& s, int32_t number);
// The member record of `name` (upper-cased): its record number, or 0.
int32_t MSearch(EngineSession& s, std::string_view name, uint8_t* member);
int32_t AddMember(EngineSession& s, const uint8_t* name, uint8_t* member);
int32_t DeleteMember(EngineSession& s, const uint8_t* name);
// Raises the member's highest message read (name upper-cased).
void UpdateHighMsg(EngineSession& s, std::string_view name, int32_t number);

int32_t SearchDescription(EngineSession& s, const uint8_t* dirRec, const uint8_t* pattern);
// Appends the description's lines to `lines`.
void GetDescription(EngineSession& s, int32_t firstRecord, LineList& lines);
// Opens a directory by name: the rule of OpenSub, with one part.
int32_t OpenDirByName(EngineSession& s, std::string_view name, bool descriptions);
// Closes the open directory; the session forgets it.
void CloseDir(EngineSession& s);
void ReadDir(EngineSession& s, uint8_t* dirRec, int32_t record);
void WriteDir(EngineSession& s, const uint8_t* dirRec, int32_t record);
// Finds a file of the open directory by name (case as given); a name over
// 12 characters sets *record to 0 without a call.
void Dsearch(EngineSession& s, std::string_view name, uint8_t* dirRec, int32_t* record);
// The folder of the file's record, in the data set's DOS form.
std::string FilePath(EngineSession& s, const uint8_t* dirRec);
int32_t DirRecs(EngineSession& s);
int32_t DescRecs(EngineSession& s);
void UpdateFileCount(EngineSession& s, uint8_t* dirRec, int32_t record);
void NewFile(EngineSession& s, const uint8_t* dirRec, const LineList& description);
// Removes a file's record (name upper-cased), and the file when asked.
void KillFile(EngineSession& s, std::string_view name, bool deleteFile);

}  // namespace lark::kzbind
