// A stand-in for the server interface library with every export of its
// header. Connection 1 is connected with a fixed request, to which a test
// may add header values (StubHostSetHeader); connection 2 is a free slot;
// other indexes are outside the server. StubHostDetach makes it behave as a
// library without a server.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "lark/hostapi.h"
#include "lark/module.h"

namespace {

// 1 at load; StubHostDetach and UnLoadServer clear it, and LoadServer sets it again.
int g_attached = 1;
// Counts Check calls, so only exports that take a connection add to it.
int g_calls = 0;
// Only its address is used, as a unique non-null server handle.
int g_dummyLoop;
TemplateType g_template;

// Example: attached, connection 1 gives HOSTAPI_DONE, 2 gives HOSTAPI_NOT_CONNECTED, 0 or 3 gives
// HOSTAPI_NOT_ATTACHED; detached, every connection gives HOSTAPI_NOT_ATTACHED.
uint8_t Check(int32_t cid) {
  ++g_calls;
  if (!g_attached || cid < 1 || cid > 2) return HOSTAPI_NOT_ATTACHED;
  return cid == 2 ? HOSTAPI_NOT_CONNECTED : HOSTAPI_DONE;
}

// snprintf writes at most HOSTAPI_TEXT_BUF bytes, NUL included, and only after success into a
// non-null buffer; a failed call leaves dest as it was.
uint8_t Text(char* dest, const char* text, int32_t cid) {
  uint8_t rc = Check(cid);
  if (rc == HOSTAPI_DONE && dest) std::snprintf(dest, HOSTAPI_TEXT_BUF, "%s", text);
  return rc;
}

// The fixed request's header lines, at indexes 0 and 1 for GetHeaderLine.
const char* const kHeaders[] = {"User-Agent=Mozilla", "Host=example"};

// A case-blind ordering, so a set header is found whatever the case of the name asked for.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
// Headers set here answer before the fixed ones.
std::map<std::string, std::string, NoCase> g_setHeaders;

}  // namespace

// Connection 1's header `name` answers `value` (null: the fixed request's
// answer again).
LARK_EXPORT void StubHostSetHeader(const char* name, const char* value) {
  // operator[] adds or replaces the name; erasing a name that is not there does nothing.
  if (value) g_setHeaders[name] = value;
  else g_setHeaders.erase(name);
}

LARK_EXPORT void StubHostDetach() { g_attached = 0; }
LARK_EXPORT int StubHostCalls() { return g_calls; }

extern "C" {

uint8_t GetDLLVer(int32_t* major, int32_t* minor) {
  *major = 1;
  *minor = 0;
  // 0 while attached, 1 when detached.
  return !g_attached;
}
void LoadServer(void*) { g_attached = 1; }
void UnLoadServer(void) { g_attached = 0; }
int32_t GetMemoryUsed(void) { return 0; }
TemplateType* GETTEMPLATE(void) { return &g_template; }

uint8_t GetMethod(char* dest, int32_t cid) { return Text(dest, "GET", cid); }
uint8_t GetRequest(char* dest, int32_t cid) { return Text(dest, "a/b.htm", cid); }
uint8_t GetHTTPVersion(char* dest, int32_t cid) { return Text(dest, "HTTP/1.0", cid); }
// Writes the count in every case: 2 on success, else 0.
uint8_t GetHeaderCnt(int32_t* count, int32_t cid) {
  uint8_t rc = Check(cid);
  *count = rc == HOSTAPI_DONE ? 2 : 0;
  return rc;
}
uint8_t GetHeaderLine(char* dest, int32_t line, int32_t cid) {
  uint8_t rc = Check(cid);
  if (rc != HOSTAPI_DONE) return rc;
  // Past the connection check, an index outside 0..1 answers HOSTAPI_EMPTY and leaves dest alone.
  if (line < 0 || line > 1) return HOSTAPI_EMPTY;
  std::snprintf(dest, HOSTAPI_TEXT_BUF, "%s", kHeaders[line]);
  return rc;
}
uint8_t GetHeaderValue(char* dest, const char* name, int32_t cid) {
  uint8_t rc = Check(cid);
  if (rc != HOSTAPI_DONE) return rc;
  if (name) {
    // Text runs Check again, so a lookup answered from the set headers adds two calls to the
    // counter.
    if (auto it = g_setHeaders.find(name); it != g_setHeaders.end()) return Text(dest, it->second.c_str(), cid);
  }
  if (name && strcasecmp(name, "user-agent") == 0) return Text(dest, "Mozilla", cid);
  // An unknown name empties dest and answers HOSTAPI_EMPTY.
  dest[0] = '\0';
  return HOSTAPI_EMPTY;
}
uint8_t GetRemoteIp(char* dest, int32_t cid) { return Text(dest, "10.0.0.1", cid); }
int32_t GetSystemDir(char* dest) {
  dest[0] = '\0';
  return 0;
}
// Ignores connections and never touches the call counter; only the attached flag decides.
int32_t GetTempDir(char* dest) {
  if (!g_attached) return 1;
  std::snprintf(dest, HOSTAPI_TEXT_BUF, "/srv/temp/");
  return 0;
}
int32_t GetHomeDir(char* dest) {
  if (!g_attached) return 1;
  std::snprintf(dest, HOSTAPI_TEXT_BUF, "/srv/htdocs/");
  return 0;
}
int32_t GetRealmName(char* dest, int32_t cid) { return Text(dest, "Larkspire", cid); }

// Accepts any line for a good connection and stores nothing.
uint8_t AddHeaderLine(const char*, int32_t cid) { return Check(cid); }
uint8_t ClearHeaderLines(int32_t cid) { return Check(cid); }
uint8_t GetAddedLinesCnt(int32_t* count, int32_t cid) {
  *count = 0;
  return Check(cid);
}
// A good connection always receives an empty line.
uint8_t GetAddedLine(char* dest, int32_t, int32_t cid) { return Text(dest, "", cid); }
uint8_t KillSent(int32_t cid) { return Check(cid); }
uint8_t DirectReturn(int32_t cid) { return Check(cid); }
MsgHandle GetServerHwnd(void) {
  return g_attached ? reinterpret_cast<MsgHandle>(&g_dummyLoop) : HOSTAPI_NO_SERVER;
}

uint8_t GetUserCnt(int32_t* count, int32_t cid) {
  uint8_t rc = Check(cid);
  // The count is written only on success; otherwise the caller's value stands.
  if (rc == HOSTAPI_DONE) *count = 1;
  return rc;
}
uint8_t GetUserInfo(USERINFO* info, int32_t index, int32_t cid) {
  uint8_t rc = Check(cid);
  // A careless library: it writes into the buffers before it fails.
  if (info->Address) std::snprintf(info->Address, HOSTAPI_ADDRESS_BUF, "10.0.0.1");
  if (info->UserName) std::snprintf(info->UserName, HOSTAPI_USERNAME_BUF, "ALICE");
  if (rc != HOSTAPI_DONE) return rc;
  // Only index 0 exists, but the buffers were already written above either way.
  return index == 0 ? HOSTAPI_DONE : HOSTAPI_BAD_INDEX;
}
// The realm and user-item exports give fixed answers and keep no state.
int32_t GetRealmCnt(void) { return 1; }
int32_t GetRealmIndex(const unsigned char*) { return 0; }
int32_t GetUserItem(uint8_t* hasName, double* lastTime, const unsigned char*, const unsigned char*) {
  *hasName = 1;
  *lastTime = 0;
  return 1;
}
int32_t AddRealm(const unsigned char*) { return 0; }
int32_t AddUserItem(const unsigned char*, const unsigned char*, const unsigned char*) { return 0; }
int32_t UpdateUserItem(const unsigned char*, const unsigned char*, const unsigned char*) { return 0; }
void GetRealmByNo(unsigned char* dest, int32_t) { dest[0] = 0; }
void GetUserByNo(unsigned char* dest, int32_t, const unsigned char*) { dest[0] = 0; }
int32_t GetRealmUserCnt(const unsigned char*) { return 0; }
int32_t DeleteRealmUser(const unsigned char*, const unsigned char*) { return 0; }
int32_t GetUserItemByNo(double* lastTime, int32_t, int32_t) {
  *lastTime = 0;
  return 0;
}
int32_t GetRealmUserCntByNo(int32_t) { return 0; }
int32_t AddUpdateUserItem(const unsigned char*, const unsigned char*, const unsigned char*) { return 1; }

}  // extern "C"
