// One client of the message-base engine ("KZ.DLL", kz.so in the program
// folder): the session's own load of the library, its bound exports, its
// engine handle and what it remembers of the area and directory it opened.
//
// Opening a session loads the library by absolute path through the
// platform loader and binds 41 exports and the handle's three accessors;
// a library that lacks one of them fails the opening with a log line that
// names the export, before any engine call. The six line-list exports are
// process-wide (line_list.h uses them); they count as bound while at least
// one session holds the library.
//
// A session is used by one thread at a time: the one that acquired it from
// the pool (session_pool.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kz_api.h"
#include "platform/library.h"

namespace lark::kzbind {

// The 35 session exports and the three accessors, as kz_api.h types them.
struct EngineEntries {
  KzHandleSizeFn HandleSize = nullptr;
  KzTallowbrookInitFn TallowbrookInit = nullptr;
  KzTallowbrookDoneFn TallowbrookDone = nullptr;
  KzGetMemoryFn GetMemory = nullptr;
  KzSubListCountFn SubListCount = nullptr;
  KzGetListRAMNoFn GetListRAMNo = nullptr;
  KzGetListIndexNoFn GetListIndexNo = nullptr;
  KzGetRamIndexFn GetRamIndex = nullptr;
  KzOpenSubFn OpenSub = nullptr;
  KzCloseSubFn CloseSub = nullptr;
  KzFindHeaderFn FindHeader = nullptr;
  KzUnpackMsgFn UnpackMsg = nullptr;
  KzGetIAddressFn GetIAddress = nullptr;
  KzSearchTextFn SearchText = nullptr;
  KzSetLoggedFn SetLogged = nullptr;
  KzMsgPostFn MsgPost = nullptr;
  KzAutoTrimFn AutoTrim = nullptr;
  KzKillMsgIdFn KillMsgId = nullptr;
  KzMSearchFn MSearch = nullptr;
  KzAddMemberFn AddMember = nullptr;
  KzDeleteMemberFn DeleteMember = nullptr;
  KzUpdateHighMsgFn UpdateHighMsg = nullptr;
  KzSearchDescriptionFn SearchDescription = nullptr;
  KzGetDescriptionFn GetDescription = nullptr;
  KzCloseDirFn CloseDir = nullptr;
  KzReadDirFn ReadDir = nullptr;
  KzWriteDirFn WriteDir = nullptr;
  KzDsearchFn Dsearch = nullptr;
  KzFilePathFn FilePath = nullptr;
  KzOpenDirByNameFn OpenDirByName = nullptr;
  KzDirRecsFn DirRecs = nullptr;
  KzDescRecsFn DescRecs = nullptr;
  KzUpdateFileCountFn UpdateFileCount = nullptr;
  KzNewFileFn NewFile = nullptr;
  KzKillFileFn KillFile = nullptr;
  KzGetSubtypePtrFn GetSubtypePtr = nullptr;
  KzGetDirHeaderPtrFn GetDirHeaderPtr = nullptr;
  KzGetErrorCountPtrFn GetErrorCountPtr = nullptr;
};

// What TallowbrookInit may write into the banner buffer (the engine's
// banner is KZ_BANNER_SIZE bytes).
inline constexpr std::size_t kBannerBuffer = 60;
// Longest board folder the engine takes (a short string).
inline constexpr std::size_t kDataDirMax = 255;
// Area and directory names.
inline constexpr std::size_t kListNameMax = 8;

struct EngineSession {
  bool loaded = false;       // this session holds a load of the library
  bool initialised = false;  // TallowbrookInit answered a handle
  std::array<uint8_t, kBannerBuffer> banner{};
  HandleRec* handle = nullptr;
  // Into the handle (GetSubtypePtr, GetDirHeaderPtr, GetErrorCountPtr): the
  // open area's Subtype, the open directory's DirHeader, the I/O error
  // counter. Read between calls by the thread that makes them.
  uint8_t* subtype = nullptr;
  uint8_t* dirHeader = nullptr;
  const int32_t* errorCount = nullptr;
  // The area opened through this session (upper case; empty for none) and
  // the parts last asked for.
  std::string openArea;
  bool openHeaders = false, openTexts = false, openMembers = false;
  // The directory opened through this session and its descriptions flag.
  std::string openDir;
  bool openDescriptions = false;
  EngineEntries calls;
  platform::Library library;
  int32_t handleSize = 0;  // HandleSize's answer (kept, not used)
  // The absolute board folder given to TallowbrookInit (for
  // lark::kz::DosPathToHost).
  std::string dataDir;

  // True when the session can make engine calls.
  bool Usable() const noexcept { return loaded && initialised; }
  // The engine's I/O error count, 0 without a handle.
  int32_t Errors() const noexcept { return errorCount ? *errorCount : 0; }
};

// Loads the library, binds it and starts an engine client on `dataDir`
// (an absolute host folder). Answers Usable(). A failed load logs "Failed
// to open KZ.DLL" with the caption "Forums/FileLib"; a missing export logs
// its name. Either way no engine call is made.
bool OpenEngineSession(EngineSession& session, std::string_view dataDir);
// Ends the engine client and gives the session's load of the library back.
void CloseEngineSession(EngineSession& session);

// Forgets the open area and directory, so that the next open of either
// reads its header again.
void ForgetOpenNames(EngineSession& session) noexcept;

// The symbol look-up that binding uses, replaceable for tests (to hide an
// export). Null restores the library's own look-up.
using SymbolLookup = void* (*)(const platform::Library& library, const char* name);
void SetSymbolLookup(SymbolLookup lookup);

}  // namespace lark::kzbind
