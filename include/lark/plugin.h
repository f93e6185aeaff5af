/*
 * The plug-in interface: the four entry points a plug-in exports (looked up
 * by these exact names; a missing one disables only what needs it) and the
 * result codes of MAKEPAGE and POSTEND.
 *
 * Calls for one connection never overlap. A plug-in answering
 * LARK_RESULT_LATER must post exactly one WM_PAGEDONE for that connection,
 * and must not answer it when Sync is 1 or Version is below 2.
 * outPath is a LARK_PATH_BUF buffer the plug-in may rewrite with the path of
 * another existing file (at most 254 characters).
 *
 * POSTBEGIN answers 1 when it takes the body. A refusal may name the error
 * status to send (400 to 599, such as 503 when it has no room for the form
 * now); any other answer is sent as 404.
 */
#ifndef LARK_PLUGIN_H
#define LARK_PLUGIN_H

#include "lark/serverdata.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  LARK_RESULT_NOTFOUND = 0, /* 404 */
  LARK_RESULT_DONE = 1,     /* 200; 404 when the output file is missing */
  LARK_RESULT_LATER = 2     /* a worker posts WM_PAGEDONE with the result */
  /* any other value: the HTTP status to send */
};

#define LARK_EXPORT_MAKEPAGE "MAKEPAGE"
#define LARK_EXPORT_POSTBEGIN "POSTBEGIN"
#define LARK_EXPORT_POSTRESUME "POSTRESUME"
#define LARK_EXPORT_POSTEND "POSTEND"

typedef int32_t (*MakePageFn)(SERVERDATA* sd, char* url, char* outPath);
typedef int32_t (*PostBeginFn)(SERVERDATA* sd, int32_t cid, char* url, char* outPath);
typedef int32_t (*PostResumeFn)(SERVERDATA* sd, int32_t cid, char* data, int32_t len);
typedef int32_t (*PostEndFn)(SERVERDATA* sd, int32_t cid, char* outPath);

#ifdef __cplusplus
}
#endif

#endif /* LARK_PLUGIN_H */
