// The part of a connection slot that other threads may read and write: the
// libraries of the process reach a slot's request and a few reply flags
// through the server interface library, from their own threads. The server
// thread publishes the request here once its head is complete and clears it
// at the next accept, so a reader never sees a request being rewritten.
// Every access holds `lock`; the reply flags that libraries set (ReplyRec's
// directReturn, statusOverride and mimeExt) are guarded by the same lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lark::server {

struct SharedSlot {
  mutable std::mutex lock;
  bool connected = false;
  std::string peerAddress;
  uint8_t method = 0;
  uint8_t version = 0;
  std::string url;                   // without its leading "/"
  std::vector<std::string> headers;  // "Name=value"
  std::string realm;
};

}  // namespace lark::server
