// filelib.so's page entry point and its token callback.
#include "filelib/request_thread.h"
#include "filelib/tokens.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/page_entries.h"

namespace lark::filelib {

// Answers LARK_RESULT_NOTFOUND while no state is loaded, as before LarkModuleInit or after
// LarkModuleExit, so a request never reaches a pool that is not there.
std::int32_t StartFileRequest(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid) {
  PluginState* state = CurrentState();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  // The server's window handle is where the completion is posted; MakeFilePage runs the request on
  // this thread when it has no posting handle.
  return MakeFilePage(sd, url, outPath, postCid, state->services, state->pool, plugin::HostGetServerHwnd());
}

}  // namespace lark::filelib

using namespace lark;

LARK_EXPORT std::int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  // Pages is PageEntries over StartFileRequest, so a page reaches MakeFilePage through it.
  return filelib::Pages::MakePage(sd, url, outPath);
}

LARK_EXPORT std::int32_t FILEDISPATCH(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  return plugin::GuardedTokens<filelib::FileDispatch>(sd, code, args, context, out);
}
