// The engine calls of a session.
#include "kzbind/engine_calls.h"

#include "kzbind/line_list.h"
#include "pluginlib/ascii.h"
#include "short_arg.h"

namespace lark::kzbind {
namespace {

using detail::ShortArg;

// Two names match when they have the same length and every pair of characters is equal under
// plugin::SameNoCase; OpenSub and OpenDirByName use this to compare a requested name with the one
// they remember.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!plugin::SameNoCase(a[i], b[i])) return false;
  return true;
}

// The remembered area and directory names are upper-cased here, so the engine gets the same
// upper-case text that later comparisons read back.
std::string Upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = plugin::UpperChar(c);
  return s;
}

// A usable session, and a name that fits the engine's lookup field.
bool LookupName(std::string_view name, const EngineSession& s) { return s.Usable() && name.size() <= kLookupNameMax; }

}  // namespace

// Every wrapper below makes no engine call on a session that is not Usable(); it answers 0, an
// empty string or nothing instead.
int32_t GetMemory(EngineSession& s) { return s.Usable() ? s.calls.GetMemory() : 0; }

int32_t SubListCount(EngineSession& s, int32_t list) {
  return s.Usable() ? s.calls.SubListCount(s.handle, list) : 0;
}

void GetListRAMNo(EngineSession& s, int32_t index, int32_t list, uint8_t* ramEntry) {
  if (s.Usable()) s.calls.GetListRAMNo(s.handle, index, list, ramEntry);
}

void GetListIndexNo(EngineSession& s, int32_t index, int32_t list, uint8_t* listRec) {
  if (s.Usable()) s.calls.GetListIndexNo(s.handle, index, list, listRec);
}

// A name longer than kLookupNameMax answers 0 without calling the engine, like the other lookups
// that go through LookupName.
int32_t GetRamIndex(EngineSession& s, std::string_view name, int32_t list) {
  if (!LookupName(name, s)) return 0;
  return s.calls.GetRamIndex(s.handle, ShortArg(name, true).data(), list);
}

// If the same area (compared without case) is already open and each part now asked for was asked
// for last time, this answers 1 without an engine call. Example: after opening "general" with
// headers and texts, asking for "GENERAL" with headers only answers 1, but asking for members
// reopens it.
int32_t OpenSub(EngineSession& s, std::string_view name, bool headers, bool texts, bool members) {
  if (!s.Usable() || name.size() > kListNameMax) return 0;
  if (!s.openArea.empty() && SameName(s.openArea, name) && (s.openHeaders || !headers) &&
      (s.openTexts || !texts) && (s.openMembers || !members))
    return 1;
  // The name and flags are recorded before the call, so the cache matches what the engine was
  // asked to open.
  s.openArea = Upper(name);
  s.openHeaders = headers;
  s.openTexts = texts;
  s.openMembers = members;
  int32_t result = s.calls.OpenSub(s.handle, ShortArg(s.openArea).data(), headers ? 1 : 0, texts ? 1 : 0,
                                   members ? 1 : 0);
  // On a failed open the name is cleared, so the next OpenSub calls the engine again. The stale
  // flags are ignored while the name is empty.
  if (result == 0) s.openArea.clear();
  return result;
}

void CloseSub(EngineSession& s) {
  if (!s.Usable()) return;
  s.calls.CloseSub(s.handle);
  // Clearing the name makes the next OpenSub of any area reach the engine and read its header
  // again.
  s.openArea.clear();
}

int32_t FindHeader(EngineSession& s, uint8_t* header, int32_t type, int32_t key, int32_t hint) {
  return s.Usable() ? s.calls.FindHeader(s.handle, header, type, key, hint) : 0;
}

// FillBuffer marks the list's copies stale, so the lines the engine writes are copied at the next
// read.
void UnpackMsg(EngineSession& s, int32_t firstText, LineList& lines, bool skipFirstLine) {
  if (s.Usable()) s.calls.UnpackMsg(s.handle, firstText, lines.FillBuffer(), skipFirstLine ? 1 : 0);
}

std::string GetIAddress(EngineSession& s, int32_t firstText) {
  if (!s.Usable()) return {};
  uint8_t out[KZ_STRING_SIZE] = {};
  // The engine writes into a zeroed KZ_STRING_SIZE buffer, which FromShort turns into a
  // std::string.
  s.calls.GetIAddress(s.handle, firstText, out);
  return detail::FromShort(out);
}

int32_t SearchText(EngineSession& s, const uint8_t* header, const uint8_t* pattern) {
  return s.Usable() ? s.calls.SearchText(s.handle, header, pattern) : 0;
}

void SetLogged(EngineSession& s, int32_t key, int32_t type) {
  if (s.Usable()) s.calls.SetLogged(s.handle, key, type);
}

int32_t MsgPost(EngineSession& s, const LineList& lines, uint8_t* header, int32_t replyRef, int32_t makeId,
                int32_t linkMail, int32_t editNumber) {
  if (!s.Usable()) return 0;
  return s.calls.MsgPost(s.handle, lines.Buffer(), header, replyRef, makeId, linkMail, editNumber);
}

void AutoTrim(EngineSession& s) {
  if (s.Usable()) s.calls.AutoTrim(s.handle);
}

bool KillMsgId(EngineSession& s, int32_t number) {
  // Only an answer of exactly 1 counts as a deletion.
  return s.Usable() && s.calls.KillMsgId(s.handle, number) == 1;
}

int32_t MSearch(EngineSession& s, std::string_view name, uint8_t* member) {
  if (!LookupName(name, s)) return 0;
  return s.calls.MSearch(s.handle, ShortArg(name, true).data(), member);
}

int32_t AddMember(EngineSession& s, const uint8_t* name, uint8_t* member) {
  return s.Usable() ? s.calls.AddMember(s.handle, name, member) : 0;
}

int32_t DeleteMember(EngineSession& s, const uint8_t* name) {
  return s.Usable() ? s.calls.DeleteMember(s.handle, name) : 0;
}

void UpdateHighMsg(EngineSession& s, std::string_view name, int32_t number) {
  if (LookupName(name, s)) s.calls.UpdateHighMsg(s.handle, ShortArg(name, true).data(), number);
}

int32_t SearchDescription(EngineSession& s, const uint8_t* dirRec, const uint8_t* pattern) {
  return s.Usable() ? s.calls.SearchDescription(s.handle, dirRec, pattern) : 0;
}

void GetDescription(EngineSession& s, int32_t firstRecord, LineList& lines) {
  if (s.Usable()) s.calls.GetDescription(s.handle, firstRecord, lines.FillBuffer());
}

int32_t OpenDirByName(EngineSession& s, std::string_view name, bool descriptions) {
  if (!s.Usable() || name.size() > kListNameMax) return 0;
  // This uses the same reuse rule as OpenSub, with the descriptions flag as the only part.
  if (!s.openDir.empty() && SameName(s.openDir, name) && (s.openDescriptions || !descriptions)) return 1;
  s.openDir = Upper(name);
  s.openDescriptions = descriptions;
  int32_t result = s.calls.OpenDirByName(s.handle, ShortArg(s.openDir).data(), descriptions ? 1 : 0);
  // A failed open forgets the name, so the next request opens the directory anew.
  if (result == 0) s.openDir.clear();
  return result;
}

void CloseDir(EngineSession& s) {
  if (!s.Usable()) return;
  s.calls.CloseDir(s.handle);
  s.openDir.clear();
}

void ReadDir(EngineSession& s, uint8_t* dirRec, int32_t record) {
  if (s.Usable()) s.calls.ReadDir(s.handle, dirRec, record);
}

void WriteDir(EngineSession& s, const uint8_t* dirRec, int32_t record) {
  if (s.Usable()) s.calls.WriteDir(s.handle, dirRec, record);
}

void Dsearch(EngineSession& s, std::string_view name, uint8_t* dirRec, int32_t* record) {
  // Without a call, *record is set to 0 (when a pointer is given), so the caller sees no record.
  // dirRec is left as it was.
  if (!s.Usable() || name.size() > kFileNameMax) {
    if (record) *record = 0;
    return;
  }
  s.calls.Dsearch(s.handle, ShortArg(name).data(), dirRec, record);
}

std::string FilePath(EngineSession& s, const uint8_t* dirRec) {
  if (!s.Usable()) return {};
  uint8_t out[KZ_STRING_SIZE] = {};
  // The path comes back the same way as in GetIAddress: a zeroed KZ_STRING_SIZE buffer converted
  // by FromShort.
  s.calls.FilePath(s.handle, dirRec, out);
  return detail::FromShort(out);
}

int32_t DirRecs(EngineSession& s) { return s.Usable() ? s.calls.DirRecs(s.handle) : 0; }

int32_t DescRecs(EngineSession& s) { return s.Usable() ? s.calls.DescRecs(s.handle) : 0; }

void UpdateFileCount(EngineSession& s, uint8_t* dirRec, int32_t record) {
  if (s.Usable()) s.calls.UpdateFileCount(s.handle, dirRec, record);
}

void NewFile(EngineSession& s, const uint8_t* dirRec, const LineList& description) {
  // Buffer() reads the engine's buffer without marking the list's copies stale.
  if (s.Usable()) s.calls.NewFile(s.handle, dirRec, description.Buffer());
}

void KillFile(EngineSession& s, std::string_view name, bool deleteFile) {
  // An over-long name leaves the file untouched. deleteFile is passed to the engine as 1 or 0.
  if (LookupName(name, s)) s.calls.KillFile(s.handle, ShortArg(name, true).data(), deleteFile ? 1 : 0);
}

}  // namespace lark::kzbind
