// A stand-in for the message-base engine, built as kz.so into the test
// folder only: the 41 exports the binding takes and the handle's three
// accessors, each counting its calls. FAKE_KZ_FAIL_INIT=1 in the
// environment makes TallowbrookInit answer no handle. Lines live in
// buffers of their own, as the engine's do; UnpackMsg appends three
// lines, the second holding a NUL byte.
#define KZ_API_PROTOTYPES
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "kz_api.h"

// The handle the fake hands out, zero-filled on creation. Its arrays back GetSubtypePtr and
// GetDirHeaderPtr, and errors backs GetErrorCountPtr. Those pointers last until TallowbrookDone
// deletes it.
struct HandleRec {
  uint8_t subtype[KZ_SUBTYPE_SIZE] = {};
  uint8_t dirHeader[KZ_DIRHEADER_SIZE] = {};
  int32_t errors = 0;
};

namespace {

// Guards both the call counts and the last text. The exports may be called from several threads.
std::mutex g_lock;
std::map<std::string, int> g_calls;
std::string g_lastText;

void Count(const char* name) {
  std::lock_guard guard(g_lock);
  ++g_calls[name];
}

// Engine strings carry their length in the first byte with the characters after it. A null string
// is remembered as empty.
void Remember(const uint8_t* s) {
  std::lock_guard guard(g_lock);
  g_lastText = s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string();
}

// Copies a length-prefixed string into a fresh malloc buffer of n + 1 bytes; a null string gives a
// zero-length line. The buffer belongs to the message until Empty, DeleteLine or a later AddIAddr
// frees it.
uint8_t* NewLine(const uint8_t* s) {
  const std::size_t n = s ? s[0] : 0;
  auto* line = static_cast<uint8_t*>(std::malloc(n + 1));
  line[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(line + 1, s + 1, n);
  return line;
}

void Empty(MsgBuffer* msg) {
  // Frees the count lines and the address. Slots past count are not touched.
  for (int i = 0; i < msg->count; ++i) std::free(msg->lines[i]);
  std::free(msg->address);
  msg->address = nullptr;
  msg->count = 0;
}

void Append(MsgBuffer* msg, const uint8_t* s) {
  // Once KZ_MSG_MAX_LINES lines are held, further lines are dropped without notice.
  if (msg->count < KZ_MSG_MAX_LINES) msg->lines[msg->count++] = NewLine(s);
}

}  // namespace

// For the tests: calls of an export so far, the last name or folder an
// export was given, and a fresh count.
extern "C" int FakeKzCalls(const char* name) {
  // A name that was never called counts 0.
  std::lock_guard guard(g_lock);
  auto it = g_calls.find(name);
  return it == g_calls.end() ? 0 : it->second;
}
extern "C" int FakeKzTotalCalls() {
  std::lock_guard guard(g_lock);
  int n = 0;
  for (const auto& [name, count] : g_calls) n += count;
  return n;
}
// The pointer stays valid only until the next export stores a name or folder.
extern "C" const char* FakeKzLastText() { return g_lastText.c_str(); }

HandleRec* TallowbrookInit(const uint8_t* boardDir, const uint8_t*, const uint8_t*, uint8_t* banner) {
  // The call is counted and the folder remembered before the failure check, so a refused init
  // still shows in FakeKzCalls.
  Count("TallowbrookInit");
  Remember(boardDir);
  const char* fail = std::getenv("FAKE_KZ_FAIL_INIT");
  if (fail && std::strcmp(fail, "1") == 0) return nullptr;
  // The caller's banner buffer must hold KZ_BANNER_SIZE bytes.
  std::memcpy(banner, KZ_BANNER, KZ_BANNER_SIZE);
  return new HandleRec;
}
void TallowbrookDone(HandleRec* h) {
  Count("TallowbrookDone");
  delete h;
}
int32_t HandleSize(void) {
  Count("HandleSize");
  return KZ_HANDLE_SIZE;
}
int32_t GetMemory(void) {
  Count("GetMemory");
  return 1234;
}
// As the engine's: a fresh buffer, freeing nothing.
void ClearMsg(MsgBuffer* msg) {
  Count("ClearMsg");
  // Zeroing also nulls the address, so a later AddIAddr frees nothing.
  std::memset(msg, 0, sizeof *msg);
}
void AddLine(MsgBuffer* msg, const uint8_t* line) {
  Count("AddLine");
  Append(msg, line);
}
void InsertLine(MsgBuffer* msg, const uint8_t* line, int32_t index) {
  Count("InsertLine");
  // The index is 1-based. 1 through count + 1 are accepted, and count + 1 appends. A full buffer
  // or any other index leaves the message unchanged.
  if (msg->count >= KZ_MSG_MAX_LINES || index < 1 || index > msg->count + 1) return;
  // Shifts the count - index + 1 pointers from slot index - 1 up by one. With 2 lines and index 1,
  // both move and slot 0 takes the new line.
  std::memmove(&msg->lines[index], &msg->lines[index - 1], sizeof(uint8_t*) * static_cast<std::size_t>(msg->count - index + 1));
  msg->lines[index - 1] = NewLine(line);
  ++msg->count;
}
void DeleteLine(MsgBuffer* msg, int32_t index) {
  Count("DeleteLine");
  // The index is 1-based, and indexes outside 1 through count are ignored. The pointers after the
  // freed slot move down by one.
  if (index < 1 || index > msg->count) return;
  std::free(msg->lines[index - 1]);
  std::memmove(&msg->lines[index - 1], &msg->lines[index], sizeof(uint8_t*) * static_cast<std::size_t>(msg->count - index));
  --msg->count;
}
void DisposeMsg(MsgBuffer* msg) {
  Count("DisposeMsg");
  Empty(msg);
}
void AddIAddr(MsgBuffer* msg, const uint8_t* address) {
  Count("AddIAddr");
  // Replaces any earlier address, freeing it first.
  std::free(msg->address);
  msg->address = NewLine(address);
}
int32_t SubListCount(HandleRec*, int32_t) {
  Count("SubListCount");
  return 5;
}
void GetListRAMNo(HandleRec*, int32_t, int32_t, uint8_t*) { Count("GetListRAMNo"); }
void GetListIndexNo(HandleRec*, int32_t, int32_t, uint8_t*) { Count("GetListIndexNo"); }
int32_t GetRamIndex(HandleRec*, const uint8_t* name, int32_t) {
  Count("GetRamIndex");
  Remember(name);
  return 3;
}
int32_t OpenSub(HandleRec*, const uint8_t* name, int32_t, int32_t, int32_t) {
  Count("OpenSub");
  Remember(name);
  return 1;
}
void CloseSub(HandleRec*) { Count("CloseSub"); }
uint8_t* GetSubtypePtr(HandleRec* h) {
  Count("GetSubtypePtr");
  return h->subtype;
}
int32_t FindHeader(HandleRec*, uint8_t*, int32_t, int32_t, int32_t) {
  Count("FindHeader");
  return 0;
}
void UnpackMsg(HandleRec*, int32_t, MsgBuffer* msg, int32_t skipFirstLine) {
  Count("UnpackMsg");
  const uint8_t first[] = {5, 'f', 'i', 'r', 's', 't'};
  const uint8_t nul[] = {3, 'a', 0, 'b'};
  const uint8_t last[] = {4, 'l', 'a', 's', 't'};
  // Only a skipFirstLine of exactly 1 leaves out "first". The line holding the NUL byte then comes
  // first.
  if (skipFirstLine != 1) Append(msg, first);
  Append(msg, nul);
  Append(msg, last);
}
void GetIAddress(HandleRec*, int32_t, uint8_t* address) {
  Count("GetIAddress");
  const char* a = "sender@example.org";
  // The caller's buffer must hold the address's length plus one byte.
  address[0] = static_cast<uint8_t>(std::strlen(a));
  std::memcpy(address + 1, a, address[0]);
}
int32_t SearchText(HandleRec*, const uint8_t*, const uint8_t*) {
  Count("SearchText");
  return 0;
}
void SetLogged(HandleRec*, int32_t, int32_t) { Count("SetLogged"); }
int32_t MsgPost(HandleRec*, const MsgBuffer*, uint8_t*, int32_t, int32_t, int32_t, int32_t) {
  Count("MsgPost");
  return 0;
}
int32_t KillMsgId(HandleRec*, int32_t) {
  Count("KillMsgId");
  return 0;
}
void AutoTrim(HandleRec*) { Count("AutoTrim"); }
int32_t SearchDescription(HandleRec*, const uint8_t*, const uint8_t*) {
  Count("SearchDescription");
  return 0;
}
void GetDescription(HandleRec*, int32_t, MsgBuffer*) { Count("GetDescription"); }
void CloseDir(HandleRec*) { Count("CloseDir"); }
void ReadDir(HandleRec*, uint8_t*, int32_t) { Count("ReadDir"); }
void WriteDir(HandleRec*, const uint8_t*, int32_t) { Count("WriteDir"); }
void Dsearch(HandleRec*, const uint8_t* name, uint8_t*, int32_t* record) {
  Count("Dsearch");
  Remember(name);
  *record = 7;
}
void FilePath(HandleRec*, const uint8_t*, uint8_t* folder) {
  Count("FilePath");
  // A three-character length-prefixed folder: "K", ":" and "\".
  folder[0] = 3;
  std::memcpy(folder + 1, "K:\\", 3);
}
int32_t OpenDirByName(HandleRec*, const uint8_t* name, int32_t) {
  Count("OpenDirByName");
  Remember(name);
  return 1;
}
int32_t DirRecs(HandleRec*) {
  Count("DirRecs");
  return 0;
}
int32_t DescRecs(HandleRec*) {
  Count("DescRecs");
  return 0;
}
void UpdateFileCount(HandleRec*, uint8_t*, int32_t) { Count("UpdateFileCount"); }
uint8_t* GetDirHeaderPtr(HandleRec* h) {
  Count("GetDirHeaderPtr");
  return h->dirHeader;
}
void NewFile(HandleRec*, const uint8_t*, const MsgBuffer*) { Count("NewFile"); }
void KillFile(HandleRec*, const uint8_t* name, int32_t) {
  Count("KillFile");
  Remember(name);
}
int32_t MSearch(HandleRec*, const uint8_t* name, uint8_t*) {
  Count("MSearch");
  Remember(name);
  return 0;
}
int32_t AddMember(HandleRec*, const uint8_t*, uint8_t*) {
  Count("AddMember");
  return 0;
}
int32_t DeleteMember(HandleRec*, const uint8_t*) {
  Count("DeleteMember");
  return 0;
}
void UpdateHighMsg(HandleRec*, const uint8_t* name, int32_t) {
  Count("UpdateHighMsg");
  Remember(name);
}
const int32_t* GetErrorCountPtr(HandleRec* h) {
  Count("GetErrorCountPtr");
  return &h->errors;
}
