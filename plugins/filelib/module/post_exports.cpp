// filelib.so's POST entry points: a form decoded as any other, or, for the
// upload command, a body spooled raw once the user may upload there.
#include "filelib/commands.h"
#include "filelib/upload.h"
#include "filelib/upload_spool.h"
#include "lark/module.h"
#include "lark/plugin.h"
#include "plugin_state.h"
#include "pluginlib/page_entries.h"
#include "pluginlib/post_slots.h"

using namespace lark;

LARK_EXPORT std::int32_t POSTBEGIN(SERVERDATA* sd, std::int32_t cid, char* url, char* outPath) {
  const std::string_view path = url ? url : "";
  // A mark an earlier post of the connection left goes with its form.
  filelib::EndRawPost(cid);
  if (const std::int32_t begun = plugin::BeginFormPost(sd, cid, url, outPath); begun != 1) return begun;
  const kzbind::UrlCommand cmd = filelib::ParseFileUrl(path);
  if (cmd.command != filelib::kCmdUpload) return 1;
  filelib::PluginState* state = filelib::CurrentState();
  int64_t limit = 0;
  if (!state || !sd || !filelib::UploadMayBegin(state->services, sd, cid, cmd.Param(0), &limit) ||
      !filelib::BeginRawSpool(cid, limit)) {
    plugin::FreePost(cid);
    return 0;
  }
  return 1;
}

LARK_EXPORT std::int32_t POSTRESUME(SERVERDATA* /*sd*/, std::int32_t cid, char* data, std::int32_t len) {
  if (!filelib::IsRawPost(cid)) return plugin::ResumePost(cid, data, len);
  if (data && len > 0) filelib::AppendToSpool(cid, std::string_view(data, static_cast<std::size_t>(len)));
  return 1;
}

LARK_EXPORT std::int32_t POSTEND(SERVERDATA* sd, std::int32_t cid, char* outPath) {
  const std::int32_t result = filelib::Pages::PostEnd(sd, cid, outPath);
  // An upload's spool goes with its form (an aborted one answers 0 with its
  // spool emptied); a page's thread ends both itself.
  if (result != LARK_RESULT_LATER) filelib::EndRawPost(cid);
  return result;
}
