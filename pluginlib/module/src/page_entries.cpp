// The form POST's beginning shared by the plug-ins' POSTBEGIN.
#include "pluginlib/page_entries.h"

#include "pluginlib/post_slots.h"

namespace lark::plugin {

std::int32_t BeginFormPost(const SERVERDATA* sd, std::int32_t cid, const char* url, const char* outPath) noexcept {
  return BeginPost(cid, url ? url : "", outPath ? outPath : "", kMaxFormBytes, PostClient(sd));
}

}  // namespace lark::plugin
