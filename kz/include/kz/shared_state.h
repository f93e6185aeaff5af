// The engine's process-wide shared state: the one mutex that serialises
// every engine call, and what the first successful initialisation loads
// (configuration and node file, USER.KZ2 and ALIAS.KZ2, the area and
// directory lists). It stays loaded until the library unloads; the test
// hook unloads it early.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "kz/area_list.h"
#include "kz/config.h"
#include "kz/users.h"

namespace lark::kz {

// The recursive mutex every engine call runs under.
std::recursive_mutex& EngineMutex();

class SharedState {
 public:
  // Loads the configuration and node file, opens USER.KZ2 and ALIAS.KZ2,
  // then loads list 1 with the area order file and list 2 with the
  // directory order file. When any step fails,
  // everything loaded so far is closed again and the next call retries.
  // Does nothing (and succeeds) once loaded. Locking follows the
  // configuration's node count for the rest of the load.
  bool Load(std::string_view boardDir, const std::string& areaOrder, const std::string& dirOrder,
            std::string* error = nullptr);
  // Closes both lists (with their .SQX stamps), the user and alias files
  // and the configuration files.
  void Unload();

  bool Loaded() const noexcept { return loaded_; }
  BoardConfig& Config() noexcept { return config_; }
  ListSet& Lists() noexcept { return lists_; }
  UserFiles& Users() noexcept { return users_; }
  int32_t HandleCount() const noexcept { return handles_; }
  void AddHandle() noexcept { ++handles_; }
  void RemoveHandle() noexcept {
    if (handles_ > 0) --handles_;
  }
  // Tests only: unloads and forgets every handle.
  void ResetForTests() {
    Unload();
    handles_ = 0;
  }

 private:
  bool loaded_ = false;
  int32_t handles_ = 0;
  BoardConfig config_;
  UserFiles users_;
  ListSet lists_;
};

SharedState& Shared();

// Tests only: runs the unload (list stamps, file closes) and returns the
// shared state and the I/O state to their state after load.
void ShutdownForTests();

}  // namespace lark::kz
