/*
 * The per-connection record the server hands to every plug-in call,
 * template run and token callback, and the connection-index bounds.
 *
 * Field order and the 32-bit widths of the non-pointer fields are part of
 * the contract. Pointer fields are native pointers, so on a 64-bit build the
 * record is larger than the 52 bytes of a 32-bit one; every library is built
 * from this one header.
 *
 * Identity is LoginName only: it is filled when the password check passed.
 * Password and SentName are what the client sent, checked or not. Password
 * is a secret: no library logs it, shows it or writes it anywhere.
 *
 * Abort, NoTemplate and Unload are written by one thread and read by another;
 * use the accessors below rather than plain loads and stores.
 */
#ifndef LARK_SERVERDATA_H
#define LARK_SERVERDATA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface level the server fills into Version. */
#define LARK_INTERFACE_VERSION 3

/* Connection indexes run 1..MaxSockets; slot 0 is the listener. */
#define LARK_MIN_CID 1
#define LARK_MAX_SOCKETS 255

/* Server-owned buffers behind the pointer fields. */
#define LARK_NAME_BUF 80   /* LoginName, Password, SentName: 79 chars + NUL */
#define LARK_PATH_BUF 255  /* TempDir and output paths: 254 chars + NUL */

typedef struct SERVERDATA {
  int32_t Version;       /* 1: interface level, LARK_INTERFACE_VERSION */
  int32_t Abort;         /* 2: 1 = connection gone or shutting down */
  int32_t Socket;        /* 3: the connection's socket descriptor */
  uint8_t ClientAddr[4]; /* 4: client IPv4 address, network order */
  uint8_t Reserved[4];   /* 5: never written or read */
  char* TempDir;         /* 6: LARK_PATH_BUF bytes, ends with the separator */
  int32_t Cid;           /* 7: connection index 1..255 */
  char* LoginName;       /* 8: LARK_NAME_BUF; upper-cased, set only when the password check passed */
  char* Password;        /* 9: LARK_NAME_BUF; as sent, upper-cased. Secret. */
  char* SentName;        /* 10: LARK_NAME_BUF; user name as sent, upper-cased */
  int32_t Sync;          /* 11: 1 = finish before returning (no worker, no result 2) */
  int32_t NoTemplate;    /* 12: 1 = reply goes out without the template pass */
  int32_t Unload;        /* 13: 1 = unload the plug-in after this call */
} SERVERDATA;

/* Atomic access to the fields other threads touch. */
static inline int32_t SdAbort(const SERVERDATA* sd) { return __atomic_load_n(&sd->Abort, __ATOMIC_ACQUIRE); }
static inline void SdSetAbort(SERVERDATA* sd, int32_t v) { __atomic_store_n(&sd->Abort, v, __ATOMIC_RELEASE); }
static inline int32_t SdNoTemplate(const SERVERDATA* sd) { return __atomic_load_n(&sd->NoTemplate, __ATOMIC_ACQUIRE); }
static inline void SdSetNoTemplate(SERVERDATA* sd, int32_t v) { __atomic_store_n(&sd->NoTemplate, v, __ATOMIC_RELEASE); }
static inline int32_t SdUnload(const SERVERDATA* sd) { return __atomic_load_n(&sd->Unload, __ATOMIC_ACQUIRE); }
static inline void SdSetUnload(SERVERDATA* sd, int32_t v) { __atomic_store_n(&sd->Unload, v, __ATOMIC_RELEASE); }
static inline int32_t SdSync(const SERVERDATA* sd) { return __atomic_load_n(&sd->Sync, __ATOMIC_ACQUIRE); }
static inline void SdSetSync(SERVERDATA* sd, int32_t v) { __atomic_store_n(&sd->Sync, v, __ATOMIC_RELEASE); }

#ifdef __cplusplus
} /* extern "C" */

static_assert(offsetof(SERVERDATA, Version) == 0);
static_assert(offsetof(SERVERDATA, Abort) > offsetof(SERVERDATA, Version));
static_assert(offsetof(SERVERDATA, Socket) > offsetof(SERVERDATA, Abort));
static_assert(offsetof(SERVERDATA, ClientAddr) > offsetof(SERVERDATA, Socket));
static_assert(offsetof(SERVERDATA, Reserved) > offsetof(SERVERDATA, ClientAddr));
static_assert(offsetof(SERVERDATA, TempDir) > offsetof(SERVERDATA, Reserved));
static_assert(offsetof(SERVERDATA, Cid) > offsetof(SERVERDATA, TempDir));
static_assert(offsetof(SERVERDATA, LoginName) > offsetof(SERVERDATA, Cid));
static_assert(offsetof(SERVERDATA, Password) > offsetof(SERVERDATA, LoginName));
static_assert(offsetof(SERVERDATA, SentName) > offsetof(SERVERDATA, Password));
static_assert(offsetof(SERVERDATA, Sync) > offsetof(SERVERDATA, SentName));
static_assert(offsetof(SERVERDATA, NoTemplate) > offsetof(SERVERDATA, Sync));
static_assert(offsetof(SERVERDATA, Unload) > offsetof(SERVERDATA, NoTemplate));
static_assert(sizeof(int32_t) == 4 && sizeof(((SERVERDATA*)0)->ClientAddr) == 4);
#endif

#endif /* LARK_SERVERDATA_H */
