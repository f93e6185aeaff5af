// The game request on a one-off thread (a ThreadJob) or on the caller's.
#include "flipgame/request_thread.h"

#include <memory>
#include <string>

#include "lark/plugin.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/thread_job.h"

namespace lark::flipgame {
namespace {

inline constexpr std::int32_t kMinThreadVersion = 2;

class GameJob final : public plugin::ThreadJob {
 public:
  GameJob(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid, MsgHandle notify,
          const GameServices& services)
      : ThreadJob(sd, url, outPath, postCid, notify), services_(services) {}

 protected:
  std::int32_t Work() override {
    const std::int32_t result = PlayRequest(Sd(), Url(), OutPath().c_str(), PostCid(), services_);
    if (PostCid() != kNoPostSlot) plugin::FreePost(PostCid());
    return result;
  }

 private:
  GameServices services_;
};

}  // namespace

NewGameForm ReadPostedForm(std::int32_t postCid) {
  return {plugin::GetFormField(postCid, "WHITE"),    plugin::GetFormField(postCid, "BLACK"),
          plugin::GetFormField(postCid, "DEFAULT"),  plugin::GetFormField(postCid, "TEMPLATE"),
          plugin::GetFormField(postCid, "SKILL"),    plugin::GetFormField(postCid, "REVERSE")};
}

std::int32_t PlayRequest(SERVERDATA* sd, std::string_view url, const char* outPath, std::int32_t postCid,
                         const GameServices& services) {
  const GameRequest request =
      postCid != plugin::ThreadJob::kNoPostSlot ? ReadGameForm(ReadPostedForm(postCid)) : ParseGamePath(url);
  return RunGame(sd, request, outPath, services);
}

std::int32_t StartGameRequest(SERVERDATA* sd, std::string_view url, std::string_view outPath, std::int32_t postCid,
                              const GameServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  if (sd->Version >= kMinThreadVersion && SdSync(sd) == 0 && notify) {
    std::unique_ptr<plugin::PoolJob> job = std::make_unique<GameJob>(sd, url, outPath, postCid, notify, services);
    if (pool.Hand(sd->Cid, job) != plugin::Handover::kNoThread) return LARK_RESULT_LATER;
  }
  const std::string out(outPath);
  return PlayRequest(sd, url, out.c_str(), postCid, services);
}

}  // namespace lark::flipgame
