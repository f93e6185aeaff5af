// larkmsg: sends a message number to the running server, found through the
// per-user MessageHandle value. "larkmsg 2024" cycles the server's logs.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/control_socket.h"
#include "platform/ini_document.h"
#include "platform/registry.h"

int main(int argc, char** argv) {
  using namespace lark::platform;
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: larkmsg NUMBER   (2024 cycles the logs)\n");
    return 2;
  }
  auto number = ParseInt32(argv[1]);
  if (!number || *number < 0) {
    std::fprintf(stderr, "larkmsg: not a message number: %s\n", argv[1]);
    return 2;
  }
  RegistryKey key;
  auto path = key.Read(kMessageHandleValue);
  if (!path || path->empty()) {
    std::fprintf(stderr, "larkmsg: no running server (no %s in %s)\n", kMessageHandleValue, key.File().c_str());
    return 1;
  }
  std::string err;
  if (!SendControlMessage(*path, static_cast<uint32_t>(*number), &err)) {
    std::fprintf(stderr, "larkmsg: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
