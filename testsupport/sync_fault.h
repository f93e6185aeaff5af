// Flushes to disk that fail in a server a test starts, as on a failing
// disk: the server runs with the test library sync_fault.so preloaded
// (Environment()), and while FailFlushesOf(text) holds, every fsync and
// fdatasync of a file whose path contains `text` fails with EIO.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace lark::test {

class SyncFault {
 public:
  // `controlFile`: a file of the test's own that the library reads at each
  // flush.
  explicit SyncFault(std::string controlFile) : control_(std::move(controlFile)) { Heal(); }

  // NAME=value entries for the server's environment. AddressSanitizer
  // would refuse a library loaded ahead of its runtime.
  std::vector<std::string> Environment() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    return {"LD_PRELOAD=" + std::string(LARK_TEST_BIN_DIR) + "/sync_fault.so", "LARK_SYNC_FAULT=" + control_,
            "ASAN_OPTIONS=" + options + "verify_asan_link_order=0"};
  }
  void FailFlushesOf(std::string_view pathText) { WriteFile(control_, pathText); }
  void Heal() { WriteFile(control_, ""); }

 private:
  std::string control_;
};

}  // namespace lark::test
