/*
 * Message numbers posted to the server's loop, the socket event bits carried
 * by WM_SOCKETEVENT, and the posting handle.
 *
 * A posting handle stands where a window handle stood: an opaque,
 * pointer-sized value that stays valid for the life of the process. Any
 * thread may post to it with PostMessage, which libplatform.so exports.
 * Posting to a handle whose loop has gone answers 0 and does nothing.
 */
#ifndef LARK_MESSAGES_H
#define LARK_MESSAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WM_SOCKETEVENT = 1025,   /* wParam socket, lParam low word: FD_* event */
  WM_PAGEDONE = 1027,      /* wParam cid, lParam plug-in result */
  WM_TEMPLATEDONE = 1028,  /* wParam cid, lParam 1 done / 0 failed / 502 */
  WM_CYCLELOGS = 2024      /* sent by other programs: cycle the logs */
};

/* Socket events, as the low word of WM_SOCKETEVENT's lParam. */
enum {
  FD_READ = 1,
  FD_WRITE = 2,
  FD_ACCEPT = 8,
  FD_CLOSE = 32
};

typedef struct MsgTarget* MsgHandle;

/* Queues (msg, wParam, lParam) for the loop behind the handle and wakes it.
 * Callable from any thread. Answers 1 when queued, 0 when the handle is null,
 * not a posting handle, or its loop has ended. */
__attribute__((visibility("default"))) int PostMessage(MsgHandle target, uint32_t msg, uintptr_t wParam, intptr_t lParam);

#ifdef __cplusplus
}
#endif

#endif /* LARK_MESSAGES_H */
