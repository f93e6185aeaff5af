// The part of a connection slot that other threads may read and write: the
// libraries of the process reach a slot's request and a few reply flags
// through the server interface library, from their own threads. The server
// thread publishes the request here once its head is complete and clears it
// at the next accept, so a reader never sees a request being rewritten.
// Every access holds `lock`; the reply flags that libraries set (ReplyRec's
// directReturn, statusOverride and mimeExt) are guarded by the same lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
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
  std::string realm;

  // The request's header lines, "Name=value".
  std::span<const std::string> Headers() const { return {headers.data(), headerCount}; }
  void SetHeaders(std::span<const std::string> lines) {
    if (headers.size() < lines.size()) headers.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) headers[i].assign(lines[i]);
    headerCount = lines.size();
  }
  void ClearHeaders() { headerCount = 0; }

 private:
  // The first headerCount are the request's; the texts keep their room for
  // the next request.
  std::vector<std::string> headers;
  std::size_t headerCount = 0;
};

}  // namespace lark::server
