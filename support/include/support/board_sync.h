// The switch of the board's flushes to disk: the message-base engine's
// record files and markers at their ordering points, and the file
// library's copies and their journal before a copy takes its name.
#pragma once

namespace lark {

// True unless the environment variable KZ_NOSYNC is "1" (asked anew at
// each call).
bool BoardSyncWanted() noexcept;

}  // namespace lark
