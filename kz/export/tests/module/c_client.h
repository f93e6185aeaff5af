/* A client of the engine written in plain C from kz_api.h, as the plug-in
 * binding works: it binds its entry points by name through a look-up
 * function the caller gives (the platform loader's symbol look-up). */
#ifndef KZ_C_CLIENT_H
#define KZ_C_CLIENT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*CClientLookup)(void* context, const char* name);

/* Binds the 41 names and the three accessors, then: TallowbrookInit on
 * `boardDir`, OpenSub of GENERAL, FindHeader of message `number`,
 * UnpackMsg, each line turned into a C string in place and back,
 * DisposeMsg, TallowbrookDone. The lines go to `text`, each followed by
 * "\n". Answers 0, or the number of the step that failed; `names` receives
 * how many names were bound. */
int RunCClient(CClientLookup lookup, void* context, const char* boardDir, int number, char* text, size_t size,
               int* names);

#ifdef __cplusplus
}
#endif

#endif
