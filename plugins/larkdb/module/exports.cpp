// larkdb.so ("LARKDB.DLL"): the plug-in interface, the token callback and
// the loading contract's init and exit, as larkdb.map exports them.
#include "lark/module.h"
#include "lark/plugin.h"
#include "larkdb/exec_token.h"
#include "larkdb/plugin_exports.h"

using namespace lark::larkdb;

LARK_EXPORT int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) { return MakePage(sd, url, outPath); }

LARK_EXPORT int32_t POSTBEGIN(SERVERDATA* sd, int32_t cid, char* url, char* outPath) {
  return PostBegin(sd, cid, url, outPath);
}

LARK_EXPORT int32_t POSTRESUME(SERVERDATA* sd, int32_t cid, char* data, int32_t len) {
  return PostResume(sd, cid, data, len);
}

LARK_EXPORT int32_t POSTEND(SERVERDATA* sd, int32_t cid, char* outPath) { return PostEnd(sd, cid, outPath); }

LARK_EXPORT int32_t LDBPAGE(SERVERDATA* sd, int32_t code, char* args, void* pageState, char* out) {
  return DatabasePageCallback(sd, code, args, pageState, out);
}

LARK_EXPORT int LarkModuleInit(void) {
  AttachPlugin();
  return 1;
}

LARK_EXPORT void LarkModuleExit(void) { DetachPlugin(); }
