// Opening and closing an engine session: the library's load, the binding
// of its exports in their fixed order, and the engine client.
#include "kzbind/engine_session.h"

#include <atomic>
#include <string>

#include "line_calls.h"
#include "short_arg.h"
#include "pluginlib/log.h"

namespace lark::kzbind {
namespace {

// The exports a session binds, in binding order: S for the session's own
// entries, L for the process-wide line-list entries.
#define KZBIND_BOUND_EXPORTS(S, L)                                                                      \
  S(HandleSize) S(TallowbrookInit) S(TallowbrookDone) S(GetMemory) L(ClearMsg) L(AddLine) L(InsertLine) \
  L(DeleteLine) L(AddIAddr) L(DisposeMsg) S(SubListCount) S(GetListRAMNo) S(GetListIndexNo)             \
  S(GetRamIndex) S(OpenSub) S(CloseSub) S(FindHeader) S(UnpackMsg) S(GetIAddress) S(SearchText)         \
  S(SetLogged) S(MsgPost) S(AutoTrim) S(KillMsgId) S(MSearch) S(AddMember) S(DeleteMember)              \
  S(UpdateHighMsg) S(SearchDescription) S(GetDescription) S(CloseDir) S(ReadDir) S(WriteDir) S(Dsearch) \
  S(FilePath) S(OpenDirByName) S(DirRecs) S(DescRecs) S(UpdateFileCount) S(NewFile) S(KillFile)         \
  S(GetSubtypePtr) S(GetDirHeaderPtr) S(GetErrorCountPtr)

// This caption prefixes every line that Log writes.
constexpr std::string_view kCaption = "Forums/FileLib";
// This name and the next are passed to TallowbrookInit as short strings.
constexpr std::string_view kOrderFileAreas = "WEBKZ.SUB";
constexpr std::string_view kOrderFileDirs = "WEBKZ.DIR";

void* LibrarySymbol(const platform::Library& library, const char* name) { return library.Symbol(name); }

// SetSymbolLookup can replace the resolver that every Resolve call loads.
std::atomic<SymbolLookup> g_lookup{&LibrarySymbol};

template <class Fn>
bool Resolve(const platform::Library& library, const char* name, Fn& out) {
  // The raw symbol is cast to the export's own function-pointer type. A null result means the
  // export is missing.
  out = reinterpret_cast<Fn>(g_lookup.load()(library, name));
  return out != nullptr;
}

// Binds every export or none: the name of the first missing one, or null.
const char* BindExports(const platform::Library& library, EngineEntries& entries, detail::LineEntries& lines) {
// Each expansion returns the export's name as a string literal at the first miss. Entries bound
// before the miss are discarded by the caller.
#define KZBIND_SESSION_ENTRY(name) \
  if (!Resolve(library, #name, entries.name)) return #name;
#define KZBIND_LINE_ENTRY(name) \
  if (!Resolve(library, #name, lines.name)) return #name;
  // The exports are bound in the list's order. A missing export therefore reports the earliest
  // absent name.
  KZBIND_BOUND_EXPORTS(KZBIND_SESSION_ENTRY, KZBIND_LINE_ENTRY)
#undef KZBIND_SESSION_ENTRY
#undef KZBIND_LINE_ENTRY
  return nullptr;
}

void Log(std::string_view text) { plugin::LogLine(std::string(kCaption) + ": " + std::string(text)); }

}  // namespace

void ForgetOpenNames(EngineSession& s) noexcept {
  s.openArea.clear();
  s.openDir.clear();
}

// Earlier state is dropped first, so a reopen never keeps the names, handle or load of a previous
// session.
bool OpenEngineSession(EngineSession& s, std::string_view dataDir) {
  ForgetOpenNames(s);
  s.initialised = false;
  if (s.loaded) CloseEngineSession(s);

  // A folder the engine cannot take whole is refused, never cut.
  if (dataDir.empty() || dataDir.size() > kDataDirMax) {
    // Only the first kDataDirMax characters are logged, which keeps an overlong path out of the
    // log line.
    Log("the board folder is not 1 to 255 characters: " + std::string(dataDir.substr(0, kDataDirMax)));
    return false;
  }
  std::string error;
  platform::Library library = platform::Library::Load("KZ.DLL", &error);
  if (!library) {
    Log("Failed to open KZ.DLL" + (error.empty() ? std::string() : " (" + error + ")"));
    return false;
  }
  EngineEntries entries;
  detail::LineEntries lines;
  // The local library and tables are dropped on failure, so the session stays unloaded.
  if (const char* missing = BindExports(library, entries, lines)) {
    Log("KZ.DLL lacks the export " + std::string(missing));
    return false;
  }
  // The session takes the load only after every export is bound. Publishing makes it a holder that
  // CloseEngineSession must withdraw.
  s.library = std::move(library);
  s.calls = entries;
  s.loaded = true;
  detail::PublishLineCalls(lines);

  // The folder is already checked to fit a short string, and the order-file names are short
  // constants.
  detail::ShortArg dir(dataDir), areaOrder(kOrderFileAreas), dirOrder(kOrderFileDirs);
  s.dataDir = std::string(dataDir);
  s.handleSize = s.calls.HandleSize();
  // The banner is zeroed because TallowbrookInit writes into it.
  s.banner.fill(0);
  s.handle = s.calls.TallowbrookInit(dir.data(), areaOrder.data(), dirOrder.data(), s.banner.data());
  // A null handle leaves the session loaded but not initialised, so CloseEngineSession still
  // withdraws and unloads it.
  if (s.handle) {
    s.initialised = true;
    s.subtype = s.calls.GetSubtypePtr(s.handle);
    s.dirHeader = s.calls.GetDirHeaderPtr(s.handle);
    s.errorCount = s.calls.GetErrorCountPtr(s.handle);
  }
  return s.Usable();
}

// When the session is not loaded, this does nothing, so a second close is harmless.
void CloseEngineSession(EngineSession& s) {
  if (s.loaded) {
    // TallowbrookDone is called only for a handle that init actually returned.
    if (s.initialised && s.handle) s.calls.TallowbrookDone(s.handle);
    s.initialised = false;
    s.handle = nullptr;
    s.subtype = s.dirHeader = nullptr;
    s.errorCount = nullptr;
    ForgetOpenNames(s);
    s.calls = EngineEntries();
    // The line calls are withdrawn before Unload, so the last holder clears the bound flag while
    // the code is still loaded.
    detail::WithdrawLineCalls();
    s.library.Unload();
    s.loaded = false;
  }
}

// Passing null restores the library's own symbol lookup.
void SetSymbolLookup(SymbolLookup lookup) { g_lookup.store(lookup ? lookup : &LibrarySymbol); }

}  // namespace lark::kzbind
