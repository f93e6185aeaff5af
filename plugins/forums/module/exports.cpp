// forums.so's plug-in entry points and its token callback.
#include "forums/tokens.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/page_entries.h"

namespace {

using namespace lark;

// A missing plug-in state (before load or after unload) or a missing connection record answers not
// found. Otherwise the request threads answer: 2 when a thread will post the completion, or the
// result itself.
std::int32_t Start(SERVERDATA* sd, std::string_view url, char* outPath, std::int32_t postCid) {
  forums::PluginState* state = forums::CurrentState();
  if (!state || !sd) return LARK_RESULT_NOTFOUND;
  return state->threads.MakeMsgPage(sd, url, outPath, postCid, state->notify);
}

}  // namespace

LARK_FORM_PAGE_EXPORTS(Start)

LARK_EXPORT std::int32_t MSGDISPATCH(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  return plugin::GuardedTokens<forums::MsgDispatch>(sd, code, args, context, out);
}
