// The FIELDS sync of the profile plug-in: SyncFieldsTable, tried on each
// request that holds a session slot until it has once found both tables
// (at load no slot exists, and FIELDS may be held by another program).
// One request at a time runs it; the others go on without waiting.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace lark::profile {

class FieldsSync {
 public:
  // `sync` answers whether it ran (default: plugin::SyncFieldsTable).
  explicit FieldsSync(std::function<bool()> sync = {});

  // On a thread holding a session slot.
  void Run();
  bool Done() const noexcept { return done_.load(std::memory_order_acquire); }

 private:
  std::function<bool()> sync_;
  std::atomic<bool> done_{false};
  std::mutex running_;
};

}  // namespace lark::profile
