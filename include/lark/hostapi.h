/*
 * The exports of the server interface library (hostapi.so, loaded by name
 * as "HOSTAPI.DLL"): attachment, request accessors, reply control and the
 * realm store. The server links it; plug-ins look the functions up by these
 * exact names; the page-script engine loads it as a template-function
 * library through GETTEMPLATE.
 *
 * Conventions:
 * - The caller's buffer comes first and the connection index last.
 * - A text result is copied NUL-terminated into the caller's buffer, which
 *   must hold HOSTAPI_TEXT_BUF bytes; no size is passed.
 * - A short string is a length byte followed by up to 255 characters,
 *   passed by pointer; a short-string result buffer holds
 *   HOSTAPI_TEXT_BUF bytes.
 * - A Boolean is one byte, 0 false and 1 true.
 * - Per-connection calls answer one of the HOSTAPI_* codes below.
 */
#ifndef LARK_HOSTAPI_H
#define LARK_HOSTAPI_H

#include <stdint.h>

#include "lark/messages.h"
#include "lark/template.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOSTAPI_TEXT_BUF 256
#define HOSTAPI_ADDRESS_BUF 18  /* USERINFO.Address: 17 characters + NUL */
#define HOSTAPI_USERNAME_BUF 32 /* USERINFO.UserName: 31 characters + NUL */

/* Result codes of the per-connection functions. */
enum {
  HOSTAPI_DONE = 0,
  HOSTAPI_NOT_ATTACHED = 1, /* no server attached, or cid outside 1..MaxSockets */
  HOSTAPI_NOT_CONNECTED = 2,
  HOSTAPI_EMPTY = 3,    /* the value asked for is empty, or a failure inside */
  HOSTAPI_BAD_INDEX = 4 /* GetUserInfo: realm unknown or index out of range */
};

/* What GetServerHwnd answers while no server is attached. */
#define HOSTAPI_NO_SERVER ((MsgHandle)(intptr_t)-1)

/* Filled by GetUserInfo; owned by the caller. A null buffer is skipped. */
typedef struct USERINFO {
  char* Address;  /* HOSTAPI_ADDRESS_BUF bytes: the client's dotted address */
  char* UserName; /* HOSTAPI_USERNAME_BUF bytes: the login it used, or "" */
} USERINFO;

#define HOSTAPI_EXPORT __attribute__((visibility("default")))

/* Attachment and library state */
HOSTAPI_EXPORT uint8_t GetDLLVer(int32_t* major, int32_t* minor);
HOSTAPI_EXPORT void LoadServer(void* server);
HOSTAPI_EXPORT void UnLoadServer(void);
HOSTAPI_EXPORT int32_t GetMemoryUsed(void);

/* The library's template functions (a TemplateType the engine reads) */
HOSTAPI_EXPORT TemplateType* GETTEMPLATE(void);

/* Request accessors */
HOSTAPI_EXPORT uint8_t GetMethod(char* dest, int32_t cid);
HOSTAPI_EXPORT uint8_t GetRequest(char* dest, int32_t cid);
HOSTAPI_EXPORT uint8_t GetHTTPVersion(char* dest, int32_t cid);
HOSTAPI_EXPORT uint8_t GetHeaderCnt(int32_t* count, int32_t cid);
HOSTAPI_EXPORT uint8_t GetHeaderLine(char* dest, int32_t line, int32_t cid);
HOSTAPI_EXPORT uint8_t GetHeaderValue(char* dest, const char* name, int32_t cid);
HOSTAPI_EXPORT uint8_t GetRemoteIp(char* dest, int32_t cid);
HOSTAPI_EXPORT int32_t GetSystemDir(char* dest);
HOSTAPI_EXPORT int32_t GetTempDir(char* dest);
HOSTAPI_EXPORT int32_t GetHomeDir(char* dest);
HOSTAPI_EXPORT int32_t GetRealmName(char* dest, int32_t cid);

/* Reply control */
HOSTAPI_EXPORT uint8_t AddHeaderLine(const char* line, int32_t cid);
HOSTAPI_EXPORT uint8_t ClearHeaderLines(int32_t cid);
HOSTAPI_EXPORT uint8_t GetAddedLinesCnt(int32_t* count, int32_t cid);
HOSTAPI_EXPORT uint8_t GetAddedLine(char* dest, int32_t line, int32_t cid);
HOSTAPI_EXPORT uint8_t KillSent(int32_t cid);
HOSTAPI_EXPORT uint8_t DirectReturn(int32_t cid);
/* The server's posting handle, the target of WM_PAGEDONE; valid for the
 * life of the process. HOSTAPI_NO_SERVER while no server is attached. */
HOSTAPI_EXPORT MsgHandle GetServerHwnd(void);

/* Realm store (realm, key and name are short strings) */
HOSTAPI_EXPORT uint8_t GetUserCnt(int32_t* count, int32_t cid);
HOSTAPI_EXPORT uint8_t GetUserInfo(USERINFO* info, int32_t index, int32_t cid);
HOSTAPI_EXPORT int32_t GetRealmCnt(void);
HOSTAPI_EXPORT int32_t GetRealmIndex(const unsigned char* realm);
HOSTAPI_EXPORT int32_t GetUserItem(uint8_t* hasName, double* lastTime, const unsigned char* key,
                                   const unsigned char* realm);
HOSTAPI_EXPORT int32_t AddRealm(const unsigned char* realm);
HOSTAPI_EXPORT int32_t AddUserItem(const unsigned char* name, const unsigned char* key,
                                   const unsigned char* realm);
HOSTAPI_EXPORT int32_t UpdateUserItem(const unsigned char* name, const unsigned char* key,
                                      const unsigned char* realm);
HOSTAPI_EXPORT void GetRealmByNo(unsigned char* dest, int32_t realmIndex);
HOSTAPI_EXPORT void GetUserByNo(unsigned char* dest, int32_t itemIndex, const unsigned char* realm);
HOSTAPI_EXPORT int32_t GetRealmUserCnt(const unsigned char* realm);
HOSTAPI_EXPORT int32_t DeleteRealmUser(const unsigned char* key, const unsigned char* realm);
HOSTAPI_EXPORT int32_t GetUserItemByNo(double* lastTime, int32_t itemIndex, int32_t realmIndex);
HOSTAPI_EXPORT int32_t GetRealmUserCntByNo(int32_t realmIndex);
HOSTAPI_EXPORT int32_t AddUpdateUserItem(const unsigned char* name, const unsigned char* key,
                                         const unsigned char* realm);

#ifdef __cplusplus
}
#endif

#endif /* LARK_HOSTAPI_H */
