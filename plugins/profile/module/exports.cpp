// profile.so's plug-in entry points and its token callback.
#include <cstring>

#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/host_binding.h"
#include "pluginlib/post_end.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"
#include "profile/commands.h"
#include "profile/page_context.h"
#include "profile/request_thread.h"

namespace {

using namespace lark;

// The largest POST body a profile form may have.
constexpr std::int32_t kMaxFormBytes = 1000000;

// The request on a thread of its own or here; nothing thrown leaves the
// library (a request that failed that way answers 502).
std::int32_t Start(SERVERDATA* sd, std::string_view path, std::string_view outPath, std::int32_t postCid) noexcept {
  profile::PluginState* state = profile::CurrentState();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  try {
    return profile::ProfilePage(sd, path, outPath, postCid, state->services, state->pool,
                                plugin::HostGetServerHwnd());
  } catch (...) {
    return profile::kNoDatabase;
  }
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

LARK_EXPORT std::int32_t USERPAGE(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  try {
    return profile::ProfileTokenCallback(sd, code, args, context, out);
  } catch (...) {
    if (out) out[0] = '\0';
    return 1;
  }
}
