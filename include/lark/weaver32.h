/*
 * The exports of the page-script engine (weaver32.so, loaded by name as
 * "WEAVER32.DLL"). The server and the page-serving plug-ins look them up
 * by these exact names.
 *
 * MAKEFILE runs a page on the calling thread and answers 1 done, 0 when the
 * output file could not be created, no memory could be had or the template
 * could not be opened. MAKEFILETHREAD hands the page to a worker and posts
 * WM_TEMPLATEDONE (wParam the connection index, lParam 1, 0 or 502) to
 * `notify` when it ends. The caller keeps tpl, extra and outPath alive until
 * the page has ended.
 */
#ifndef LARK_WEAVER32_H
#define LARK_WEAVER32_H

#include <stdint.h>

#include "lark/messages.h"
#include "lark/serverdata.h"
#include "lark/template.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WEAVER32_EXPORT __attribute__((visibility("default")))

/* Bytes the engine currently holds through its counting allocator. */
WEAVER32_EXPORT int32_t GETHEAPSIZE(void);
WEAVER32_EXPORT int32_t MAKEFILE(SERVERDATA* sd, const TemplateType* tpl, void* extra, const char* outPath);
/* No effect; plug-ins call it after their thread work. */
WEAVER32_EXPORT void DELDLLBYTHREAD(void);
WEAVER32_EXPORT int32_t CHECKPASSWORD(const char* login, const char* password);
WEAVER32_EXPORT int32_t SECURITYCHECK(SERVERDATA* sd, const char* module, const char* resource,
                                      const char* action, int32_t resultIfNoRule,
                                      int32_t resultIfNotEnforced);
WEAVER32_EXPORT int32_t DBINITIALIZE(const char* homeDir);
WEAVER32_EXPORT int32_t MAKEFILETHREAD(SERVERDATA* sd, const TemplateType* tpl, void* extra,
                                       const char* outPath, int32_t jobIndex, MsgHandle notify);
WEAVER32_EXPORT int32_t ADDALIAS(const char* alias, const char* parameters);

#ifdef __cplusplus
}
#endif

#endif /* LARK_WEAVER32_H */
