// The request threads' services over the real sessions: the library's
// database session pool, the engine session pool (15 tries a second
// apart), RunMsgCommand through the page-script engine, and the engine's
// end-of-thread call.
#pragma once

#include "forums/request_threads.h"

namespace lark::forums {

inline constexpr int kEngineSessionTries = 15;

RequestServices BoardServices();

}  // namespace lark::forums
