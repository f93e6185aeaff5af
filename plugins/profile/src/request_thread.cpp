// A profile request on a one-off thread or on the caller's.
#include "profile/request_thread.h"

#include <memory>
#include <optional>

#include "pluginlib/one_off_request.h"
#include "pluginlib/post_slots.h"
#include "pluginlib/session_no_wait.h"
#include "pluginlib/thread_job.h"
#include "profile/commands.h"

namespace lark::profile {

// Takes a session slot, waiting for one only when `wait` is true, and returns kNoDatabase when it
// gets none. Otherwise it runs the command, with the posted form when `postCid` names a post slot.
// The test's held-record case shows the no-wait call takes no lock pauses, while the waiting call
// takes kLockTries - 1 of them.
std::int32_t RunWithSessionSlot(SERVERDATA* sd, std::string_view path, const char* outPath, std::int32_t postCid,
                                bool wait, const ProfileServices& services) {
  // The slot, released however the command ends.
  struct Slot {
    const ProfileServices& services;
    int id;
    // Releases only a nonzero id, so both the early return below and every return from
    // RunProfileCommand give back a slot that was actually acquired.
    ~Slot() {
      if (id != 0) services.releaseSlot(id);
    }
  } slot{services, services.acquireSlot(wait ? 1 : 0)};
  if (slot.id == 0) return kNoDatabase;
  // On the caller's thread nothing waits for another connection's write.
  std::optional<plugin::SessionNoWait> noWait;
  // The guard lives until the function returns, so it covers the whole command, not just the
  // lookup.
  if (!wait) noWait.emplace();
  // syncFields may be empty; the held-record test sets it to nullptr to reach this check.
  if (services.syncFields) services.syncFields();
  const std::shared_ptr<plugin::FormType> form =
      postCid != plugin::ThreadJob::kNoPostSlot ? plugin::GetPostForm(postCid) : nullptr;
  // The local shared_ptr holds the form for the whole call, so the raw pointer handed on stays
  // valid until the command returns.
  return RunProfileCommand(sd, path, outPath, form.get(), services);
}

std::int32_t ProfilePage(SERVERDATA* sd, std::string_view path, std::string_view outPath, std::int32_t postCid,
                         const ProfileServices& services, plugin::WorkerPool& pool, MsgHandle notify) {
  // StartRequest gets two callbacks. The first runs the command and waits for a slot only when the
  // call runs on a one-off thread. The second runs with the post cid and signals threadDone when
  // one is set.
  return plugin::StartRequest(
      sd, path, outPath, postCid, services, pool, notify,
      [](const plugin::RequestCall& call, const ProfileServices& s) {
        return RunWithSessionSlot(call.sd, call.url, call.outPath, call.postCid,
                                  call.place == plugin::RequestPlace::kOneOffThread, s);
      },
      [](std::int32_t /*postCid*/, const ProfileServices& s) {
        if (s.threadDone) s.threadDone();
      });
}

}  // namespace lark::profile
