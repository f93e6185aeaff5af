// A profile request on a one-off thread (a ThreadJob) or on the caller's.
#include "profile/request_thread.h"

#include <memory>
#include <optional>
#include <string>

#include "lark/plugin.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/thread_job.h"
#include "profile/commands.h"

namespace lark::profile {
namespace {

inline constexpr std::int32_t kMinThreadVersion = 2;

// ProfileWorker: the request on its own thread, with its own copies of the
// path and the output path.
class ProfileJob final : public plugin::ThreadJob {
 public:
  ProfileJob(SERVERDATA* sd, std::string_view path, std::string_view outPath, std::int32_t postCid, MsgHandle notify,
             const ProfileServices& services)
      : ThreadJob(sd, path, outPath, postCid, notify), services_(services) {}

 protected:
  std::int32_t Work() override {
    const std::int32_t result = RunWithSessionSlot(Sd(), Url(), OutPath().c_str(), PostCid(), true, services_);
    if (PostCid() != kNoPostSlot) plugin::FreePost(PostCid());
    if (services_.threadDone) services_.threadDone();
    return result;
  }

 private:
  ProfileServices services_;
};

}  // namespace

std::int32_t RunWithSessionSlot(SERVERDATA* sd, std::string_view path, const char* outPath, std::int32_t postCid,
                                bool wait, const ProfileServices& services) {
  // The slot, released however the command ends.
  struct Slot {
    const ProfileServices& services;
    int id;
    ~Slot() {
      if (id != 0) services.releaseSlot(id);
    }
  } slot{services, services.acquireSlot(wait ? 1 : 0)};
  if (slot.id == 0) return kNoDatabase;
  // On the caller's thread nothing waits for another connection's write.
  std::optional<plugin::SessionNoWait> noWait;
  if (!wait) noWait.emplace();
  if (services.syncFields) services.syncFields();
  const std::shared_ptr<plugin::FormType> form =
      postCid != plugin::ThreadJob::kNoPostSlot ? plugin::GetPostForm(postCid) : nullptr;
  return RunProfileCommand(sd, path, outPath, form.get(), services);
}

std::int32_t ProfilePage(SERVERDATA* sd, std::string_view path, std::string_view outPath, std::int32_t postCid,
                         const ProfileServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  if (!sd) return LARK_RESULT_NOTFOUND;
  if (sd->Version >= kMinThreadVersion && SdSync(sd) == 0 && notify) {
    std::unique_ptr<plugin::PoolJob> job = std::make_unique<ProfileJob>(sd, path, outPath, postCid, notify, services);
    if (pool.Hand(sd->Cid, job) != plugin::Handover::kNoThread) return LARK_RESULT_LATER;
  }
  const std::string out(outPath);
  return RunWithSessionSlot(sd, path, out.c_str(), postCid, false, services);
}

}  // namespace lark::profile
