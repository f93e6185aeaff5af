/*
 * The message-base engine's caller-owned message: a line count, the
 * message's Internet address and up to 1000 lines, each a short string (a
 * length byte and its characters) owned by the engine's allocator. With
 * native pointers the record is larger than the 4006 bytes of a 32-bit
 * build: callers reserve sizeof(KzMsgBuffer), never a fixed number.
 */
#ifndef LARK_KZ_MSG_BUFFER_H
#define LARK_KZ_MSG_BUFFER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KZ_MSG_MAX_LINES 1000

typedef struct KzMsgBuffer {
  uint16_t count;                       /* lines in use, 0..1000 */
  uint8_t* address;                     /* short string, or null */
  uint8_t* lines[KZ_MSG_MAX_LINES];     /* lines 1..count at [0..count-1] */
} KzMsgBuffer;

#ifdef __cplusplus
}
#endif

#endif
