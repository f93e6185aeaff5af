// PostMessage and the registry of posting handles.
#include "msg_target.h"

#include <unordered_set>

struct MsgTarget {
  std::mutex mutex;
  lark::platform::detail::PostFn post;  // empty once retired
};

namespace lark::platform::detail {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_set<const MsgTarget*> live;  // every handle ever issued
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every loop and every poster
  return *r;
}

}  // namespace

MsgHandle NewMsgTarget(PostFn post) {
  auto* t = new MsgTarget;
  t->post = std::move(post);
  std::lock_guard lock(registry().mutex);
  registry().live.insert(t);
  return t;
}

void RetireMsgTarget(MsgHandle handle) {
  if (!handle) return;
  std::lock_guard lock(handle->mutex);
  handle->post = nullptr;
}

}  // namespace lark::platform::detail

extern "C" int PostMessage(MsgHandle target, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  using namespace lark::platform::detail;
  if (!target) return 0;
  {
    std::lock_guard lock(registry().mutex);
    if (!registry().live.count(target)) return 0;
  }
  std::lock_guard lock(target->mutex);
  if (!target->post) return 0;
  return target->post(msg, wParam, lParam) ? 1 : 0;
}
