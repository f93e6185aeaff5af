// When a request may go to a one-off thread, and the form its thread frees.
#include "pluginlib/one_off_request.h"

#include "platform/library.h"
#include "pluginlib/post_slots.h"

namespace lark::plugin {
namespace {

// The first interface version whose connections take a later answer.
constexpr std::int32_t kMinThreadVersion = 2;

}  // namespace

WorkerPool::Options OneOffPoolOptions() {
  WorkerPool::Options options;
  options.workers = 0;
  options.stackBytes = platform::kDefaultStack;
  return options;
}

bool TakesLaterAnswer(const SERVERDATA& sd, MsgHandle notify) noexcept {
  return sd.Version >= kMinThreadVersion && SdSync(&sd) == 0 && notify != nullptr;
}

void FreeRequestForm(std::int32_t postCid) noexcept {
  if (postCid != ThreadJob::kNoPostSlot) FreePost(postCid);
}

}  // namespace lark::plugin
