// The server interface library binding.
#include "pluginlib/host_binding.h"

#include <utility>

#include "platform/library.h"

namespace lark::plugin {
namespace {

// A missing export leaves its slot null, and every wrapper tests its slot before calling through
// it.
struct HostApi {
  platform::Library library;
  decltype(&::KillSent) killSent = nullptr;
  decltype(&::GetTempDir) getTempDir = nullptr;
  decltype(&::GetUserCnt) getUserCnt = nullptr;
  decltype(&::GetUserInfo) getUserInfo = nullptr;
  decltype(&::GetMethod) getMethod = nullptr;
  decltype(&::GetRequest) getRequest = nullptr;
  decltype(&::GetHTTPVersion) getHTTPVersion = nullptr;
  decltype(&::GetHeaderCnt) getHeaderCnt = nullptr;
  decltype(&::GetHeaderLine) getHeaderLine = nullptr;
  decltype(&::GetHeaderValue) getHeaderValue = nullptr;
  decltype(&::ClearHeaderLines) clearHeaderLines = nullptr;
  decltype(&::AddHeaderLine) addHeaderLine = nullptr;
  decltype(&::GetServerHwnd) getServerHwnd = nullptr;
};

// The wrappers reach this instance without any lock.
HostApi& api() {
  static HostApi a;
  return a;
}

// Fn is deduced from the slot, so the lookup asks for the member's exact pointer type.
template <class Fn>
void Bind(const platform::Library& lib, Fn& slot, const char* name) {
  slot = lib.Get<Fn>(name);
}

// Writes a NUL into the first byte of each buffer; a null record or a null buffer is passed over.
void EmptyUserInfo(USERINFO* info) {
  if (!info) return;
  if (info->Address) info->Address[0] = '\0';
  if (info->UserName) info->UserName[0] = '\0';
}

}  // namespace

bool LoadHostApi() {
  HostApi& a = api();
  // Already loaded: true, with no second load.
  if (a.library) return true;
  platform::Library lib = platform::Library::Load("HOSTAPI.DLL");
  // With no library every slot stays null, so each wrapper answers false, 0 or null.
  if (!lib) return false;
  Bind(lib, a.killSent, "KillSent");
  Bind(lib, a.getTempDir, "GetTempDir");
  Bind(lib, a.getUserCnt, "GetUserCnt");
  Bind(lib, a.getUserInfo, "GetUserInfo");
  Bind(lib, a.getMethod, "GetMethod");
  Bind(lib, a.getRequest, "GetRequest");
  Bind(lib, a.getHTTPVersion, "GetHTTPVersion");
  Bind(lib, a.getHeaderCnt, "GetHeaderCnt");
  Bind(lib, a.getHeaderLine, "GetHeaderLine");
  Bind(lib, a.getHeaderValue, "GetHeaderValue");
  Bind(lib, a.clearHeaderLines, "ClearHeaderLines");
  Bind(lib, a.addHeaderLine, "AddHeaderLine");
  Bind(lib, a.getServerHwnd, "GetServerHwnd");
  // The slots are bound from lib before it moves into a.library, whose truth value is what
  // HostApiLoaded reports.
  a.library = std::move(lib);
  return true;
}

void FreeHostApi() {
  HostApi& a = api();
  a = HostApi();  // slots cleared, the library unloaded
}

bool HostApiLoaded() { return static_cast<bool>(api().library); }

// The host answers 0 for success; any other code, like a missing slot, gives false.
bool HostKillSent(int32_t cid) { return api().killSent && api().killSent(cid) == 0; }

bool HostGetTempDir(char* buf) { return api().getTempDir && api().getTempDir(buf) == 0; }

int32_t HostGetUserCnt(int32_t cid) {
  int32_t count = 0;
  // The result code is ignored; count stays 0 unless the call writes it.
  if (api().getUserCnt) api().getUserCnt(&count, cid);
  return count;
}

bool HostGetUserInfo(int32_t cid, int32_t index, USERINFO* info) {
  // Cleared before the call so a buffer never keeps text from an earlier record.
  EmptyUserInfo(info);
  // The host takes the record, then the index, then the connection, the reverse of this wrapper's
  // order.
  bool ok = api().getUserInfo && api().getUserInfo(info, index, cid) == 0;
  // Cleared again because a host may write into the buffers before it fails; the buffers hold text
  // only after a success.
  if (!ok) EmptyUserInfo(info);
  return ok;
}

bool HostGetMethod(int32_t cid, char* buf) { return api().getMethod && api().getMethod(buf, cid) == 0; }

bool HostGetRequest(int32_t cid, char* buf) { return api().getRequest && api().getRequest(buf, cid) == 0; }

bool HostGetHTTPVersion(int32_t cid, char* buf) {
  return api().getHTTPVersion && api().getHTTPVersion(buf, cid) == 0;
}

int32_t HostGetHeaderCnt(int32_t cid) {
  int32_t count = 0;
  if (api().getHeaderCnt) api().getHeaderCnt(&count, cid);
  return count;
}

bool HostGetHeaderLine(int32_t cid, int32_t index, char* buf) {
  return api().getHeaderLine && api().getHeaderLine(buf, index, cid) == 0;
}

bool HostGetHeaderValue(int32_t cid, const char* name, char* buf) {
  return api().getHeaderValue && api().getHeaderValue(buf, name, cid) == 0;
}

bool HostClearHeaderLines(int32_t cid) { return api().clearHeaderLines && api().clearHeaderLines(cid) == 0; }

bool HostAddHeaderLine(int32_t cid, const char* line) {
  return api().addHeaderLine && api().addHeaderLine(line, cid) == 0;
}

MsgHandle HostGetServerHwnd() {
  if (!api().getServerHwnd) return nullptr;
  MsgHandle h = api().getServerHwnd();
  // Both a missing slot and the host's HOSTAPI_NO_SERVER answer become null.
  return h == HOSTAPI_NO_SERVER ? nullptr : h;
}

}  // namespace lark::plugin
