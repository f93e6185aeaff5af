// profile.so's plug-in entry points and its token callback.
#include "lark/module.h"
#include "plugin_state.h"
#include "pluginlib/page_entries.h"
#include "profile/page_context.h"
#include "profile/request_thread.h"

using namespace lark;

// The form-page exports run ProfilePage through PoolPageStart, with the loaded library's state
// from CurrentState.
LARK_FORM_PAGE_EXPORTS(plugin::PoolPageStart<profile::CurrentState, profile::ProfilePage>)

LARK_EXPORT std::int32_t USERPAGE(SERVERDATA* sd, std::int32_t code, char* args, void* context, char* out) {
  // ProfileTokenCallback gets the engine's arguments unchanged, by way of GuardedTokens.
  return plugin::GuardedTokens<profile::ProfileTokenCallback>(sd, code, args, context, out);
}
