// Posting handles: process-lifetime records that stand for a loop's queue,
// so a handle posted to after its loop ended answers 0 instead of crashing.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "lark/messages.h"

namespace lark::platform::detail {

using PostFn = std::function<bool(uint32_t, uintptr_t, intptr_t)>;

// A new handle that forwards to `post`. Never freed.
MsgHandle NewMsgTarget(PostFn post);
// Detaches the handle from its loop: later posts answer 0.
void RetireMsgTarget(MsgHandle handle);

}  // namespace lark::platform::detail
