// The pool's shared state: the slot table, its counters and the lock,
// private to the session pool and the table cache.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "pluginlib/counted.h"
#include "pluginlib/session_pool.h"

namespace lark::plugin::pool {

enum class SlotState : std::uint8_t { kIdle = 0, kInUse = 1, kReleasing = 2 };

struct SessionSlot {
  dbe::Session* session = nullptr;
  dbe::Session* previous = nullptr;
  // Newest first.
  std::vector<CountedPtr<TableType>> tables;
  std::vector<CountedPtr<DatabaseType>> databases;
  SlotState state = SlotState::kIdle;
  bool closeOnRelease = false;
  bool wait = false;
};

struct PoolState {
  std::recursive_mutex lock;
  std::array<SessionSlot, kMaxSessionSlots + 1> slots;
  int highest = 0;
  int limit = 0;
  int open = 0;
  std::uint32_t errors = 0;
  IdlePolicy policy = IdlePolicy::kCloseOverLimit;
  bool engineRef = false;
};

PoolState& State();

inline bool ValidSlot(int slot) { return slot >= 1 && slot <= kMaxSessionSlots; }

}  // namespace lark::plugin::pool
