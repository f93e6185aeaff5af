// The binding of the server interface library ("HOSTAPI.DLL"): loaded by
// name once, thirteen entry points looked up by name, and wrappers that take
// the connection index first. A wrapper whose entry point is missing answers
// false (or the count 0); otherwise it answers true when the library's
// result byte is 0. Text buffers hold HOSTAPI_TEXT_BUF bytes. The wrappers
// take no lock; load and free happen while the library is loaded and
// unloaded, when no request runs.
#pragma once

#include <cstdint>

#include "lark/hostapi.h"

namespace lark::plugin {

// Loads the library when it is not loaded yet. Answers whether it is.
bool LoadHostApi();
void FreeHostApi();
bool HostApiLoaded();

bool HostKillSent(int32_t cid);
bool HostGetTempDir(char* buf);
int32_t HostGetUserCnt(int32_t cid);
// Both text buffers of `info` are empty afterwards unless the call succeeded.
bool HostGetUserInfo(int32_t cid, int32_t index, USERINFO* info);
bool HostGetMethod(int32_t cid, char* buf);
bool HostGetRequest(int32_t cid, char* buf);
bool HostGetHTTPVersion(int32_t cid, char* buf);
int32_t HostGetHeaderCnt(int32_t cid);
bool HostGetHeaderLine(int32_t cid, int32_t index, char* buf);
bool HostGetHeaderValue(int32_t cid, const char* name, char* buf);
bool HostClearHeaderLines(int32_t cid);
bool HostAddHeaderLine(int32_t cid, const char* line);
// The server's posting handle for WM_PAGEDONE; null when the library or the
// entry is missing or no server is attached. A plug-in that gets null must
// finish its work before it returns (it has nowhere to post).
MsgHandle HostGetServerHwnd();

}  // namespace lark::plugin
