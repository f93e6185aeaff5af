// The FIELDS sync, run until it has once succeeded.
#include "profile/fields_sync.h"

#include "pluginlib/security.h"

namespace lark::profile {

FieldsSync::FieldsSync(std::function<bool()> sync)
    : sync_(sync ? std::move(sync) : std::function<bool()>(&plugin::SyncFieldsTable)) {}

void FieldsSync::Run() {
  if (Done()) return;
  std::unique_lock lock(running_, std::try_to_lock);
  if (!lock.owns_lock() || Done()) return;
  if (sync_()) done_.store(true, std::memory_order_release);
}

}  // namespace lark::profile
