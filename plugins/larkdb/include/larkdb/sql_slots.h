// The SQL semaphore: at most 32 $SQL statements at a time across every
// thread of the library. Created at attach before the workers start and
// closed at detach only after every thread has ended (a library kept
// mapped keeps it). A wait lasts at most the slot wait and ends early once
// the library is being stopped.
#pragma once

#include <chrono>
#include <cstdint>

#include "dbe/status.h"

namespace lark::larkdb {

inline constexpr int kSqlSlots = 32;
// The status of a statement that found no slot.
inline constexpr dbe::Status kSqlSlotTimeout = 9496;

void CreateSqlSemaphore();
void CloseSqlSemaphore();

// The longest wait for a slot (120 000 ms); tests shorten it.
std::chrono::milliseconds& SqlSlotWait();

// Set while the library stops (from the start of the workers' stop until
// the next start): waits for a slot give up.
void SetLibraryStopping(bool stopping) noexcept;
bool LibraryStopping() noexcept;

// How the wait for a place ended.
enum class SqlSlotOutcome : std::uint8_t {
  kHeld,         // a place is held
  kTimedOut,     // the slot wait passed
  kStopping,     // the library is being stopped: given up at once
  kNoSemaphore,  // the library is not attached
};

// One place of the semaphore, held for the object's life; Held() is false
// when the wait failed, and Outcome() tells why.
class SqlSlot {
 public:
  SqlSlot();
  ~SqlSlot();
  SqlSlot(const SqlSlot&) = delete;
  SqlSlot& operator=(const SqlSlot&) = delete;
  bool Held() const noexcept { return outcome_ == SqlSlotOutcome::kHeld; }
  SqlSlotOutcome Outcome() const noexcept { return outcome_; }

 private:
  SqlSlotOutcome outcome_ = SqlSlotOutcome::kNoSemaphore;
};

}  // namespace lark::larkdb
