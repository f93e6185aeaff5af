// flipgame.so's plug-in entry points and its token callback.
#include "flipgame/request_thread.h"
#include "flipgame/tokens.h"
#include "lark/module.h"
#include "plugin_state.h"
#include "pluginlib/page_entries.h"

using namespace lark;

// The form-page entry points: each request is started through StartGameRequest with the state
// CurrentState answers.
LARK_FORM_PAGE_EXPORTS(plugin::PoolPageStart<flipgame::CurrentState, flipgame::StartGameRequest>)

LARK_EXPORT std::int32_t WDISPATCH(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  // Every token call goes to GameTokenCallback through GuardedTokens.
  return plugin::GuardedTokens<flipgame::GameTokenCallback>(sd, code, args, context, out);
}
