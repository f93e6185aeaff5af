// forums.so's plug-in entry points and its token callback.
#include "forums/tokens.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/page_job.h"
#include "pluginlib/post_end.h"
#include "pluginlib/post_slots.h"

namespace {

using namespace lark;

// The largest POST body a board form may have.
constexpr std::int32_t kMaxFormBytes = 1000000;

std::int32_t MakeMsgPage(SERVERDATA* sd, const char* url, char* outPath, std::int32_t postCid) noexcept {
  forums::PluginState* state = forums::CurrentState();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  try {
    return state->threads.MakeMsgPage(sd, url ? url : "", outPath, postCid, state->notify);
  } catch (...) {
    return plugin::kPageJobNoResult;
  }
}

}  // namespace

LARK_EXPORT std::int32_t MAKEPAGE(SERVERDATA* sd, char* url, char* outPath) {
  return MakeMsgPage(sd, url, outPath, -1);
}

LARK_EXPORT std::int32_t POSTBEGIN(SERVERDATA* /*sd*/, std::int32_t cid, char* url, char* outPath) {
  return plugin::BeginPost(cid, url ? url : "", outPath ? outPath : "", kMaxFormBytes);
}

LARK_EXPORT std::int32_t POSTRESUME(SERVERDATA* /*sd*/, std::int32_t cid, char* data, std::int32_t len) {
  return plugin::ResumePost(cid, data, len);
}

LARK_EXPORT std::int32_t POSTEND(SERVERDATA* sd, std::int32_t cid, char* outPath) {
  return plugin::EndPost(sd, cid, outPath,
                         [](SERVERDATA* s, const plugin::FormType& form, char* out, std::int32_t c) {
                           return MakeMsgPage(s, form.Url(), out, c);
                         });
}

LARK_EXPORT std::int32_t MSGDISPATCH(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  try {
    return forums::MsgDispatch(sd, code, args, context, out);
  } catch (...) {
    if (out) out[0] = '\0';
    return 1;
  }
}
