// The game request on a one-off thread or on the caller's.
#include "flipgame/request_thread.h"

#include "pluginlib/one_off_request.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"

namespace lark::flipgame {

// Builds a game request either from the posted form or from the URL path, then runs it.
// ReadPostedForm reads six named fields from the post slot. PlayRequest chooses between form and
// path and hands the request to RunGame. StartGameRequest passes plugin::StartRequest a lambda
// that calls PlayRequest with the call's fields.
NewGameForm ReadPostedForm(std::int32_t postCid) {
  return {plugin::GetFormField(postCid, "WHITE"),    plugin::GetFormField(postCid, "BLACK"),
          plugin::GetFormField(postCid, "DEFAULT"),  plugin::GetFormField(postCid, "TEMPLATE"),
          plugin::GetFormField(postCid, "SKILL"),    plugin::GetFormField(postCid, "REVERSE")};
}

std::int32_t PlayRequest(SERVERDATA* sd, std::string_view url, const char* outPath, std::int32_t postCid,
                         const GameServices& services) {
  // A post slot other than kNoPostSlot marks a form submission; any other request is read from its
  // URL path.
  const GameRequest request =
      postCid != plugin::ThreadJob::kNoPostSlot ? ReadGameForm(ReadPostedForm(postCid)) : ParseGamePath(url);
  return RunGame(sd, request, outPath, services);
}

std::int32_t StartGameRequest(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid,
                              const GameServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  return plugin::StartRequest(sd, url, outPath, postCid, services, pool, notify,
                              [](const plugin::RequestCall& call, const GameServices& s) {
                                return PlayRequest(call.sd, call.url, call.outPath, call.postCid, s);
                              });
}

}  // namespace lark::flipgame
