// What the end of a peer's input does not tell: whether the peer has gone,
// or only ended its sending side and still reads. A connection whose peer
// closed it answers data sent to it with a reset; these calls learn of the
// reset, and let the system probe an idle connection.
#pragma once

namespace lark::platform {

// True when the connection on `fd` was reset or has failed (a poll that
// does not wait finds an error or a hang-up). An orderly end of the peer's
// input alone is neither.
bool ConnectionBroken(int fd) noexcept;

// Turns on the system's keep-alive probes on the connection: after
// `idleSeconds` without traffic, one every `intervalSeconds`, and the
// connection fails after `count` without an answer, or at once when a
// probe is answered with a reset. False when the system refused.
bool KeepAliveProbes(int fd, int idleSeconds, int intervalSeconds, int count) noexcept;

}  // namespace lark::platform
