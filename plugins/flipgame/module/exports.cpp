// flipgame.so's plug-in entry points and its token callback.
#include <cstring>

#include "flipgame/request_thread.h"
#include "flipgame/tokens.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/post_end.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"

namespace {

using namespace lark;

// The largest POST body a game form may have.
constexpr std::int32_t kMaxFormBytes = 1000000;

std::int32_t Start(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid) {
  flipgame::PluginState* state = flipgame::CurrentState();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  return flipgame::StartGameRequest(sd, url, outPath, postCid, state->services, state->pool,
                                    plugin::HostGetServerHwnd());
}

}  // namespace

LARK_EXPORT std::int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  return Start(sd, url ? url : "", outPath ? outPath : "", plugin::ThreadJob::kNoPostSlot);
}

LARK_EXPORT std::int32_t POSTBEGIN(SERVERDATA* /*sd*/, std::int32_t cid, char* url, char* outPath) {
  return plugin::BeginPost(cid, url ? url : "", outPath ? outPath : "", kMaxFormBytes);
}

LARK_EXPORT std::int32_t POSTRESUME(SERVERDATA* /*sd*/, std::int32_t cid, char* data, std::int32_t len) {
  return plugin::ResumePost(cid, data, len);
}

LARK_EXPORT std::int32_t POSTEND(SERVERDATA* sd, std::int32_t cid, char* outPath) {
  return plugin::EndPost(sd, cid, outPath, [](SERVERDATA* s, const plugin::FormType&, char* out, std::int32_t c) {
    return Start(s, "", out, c);
  });
}

LARK_EXPORT std::int32_t WDISPATCH(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  return flipgame::GameTokenCallback(sd, code, args, context, out);
}
