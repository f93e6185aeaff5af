// The session pool: taking, giving back and closing slots, and the
// layer's load and unload.
#include <atomic>
#include <thread>

#include "pool_state.h"

namespace lark::plugin {
namespace pool {

PoolState& State() {
  // A function-local static, built on first use and shared by the pool and the table cache.
  static PoolState state;
  return state;
}

}  // namespace pool

using pool::SessionSlot;
using pool::SlotState;
using pool::State;
using pool::ValidSlot;

namespace {

void RealSleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

// Atomic so that SetDatabaseSleep can swap the pause function while other threads call
// DatabaseSleep.
std::atomic<DatabaseSleepFn> g_sleep{&RealSleep};

// When waiting, AcquireSessionSlot makes one try plus up to ten retries, one second apart.
constexpr int kAcquireRetries = 10;
constexpr std::chrono::milliseconds kSessionRetryPause{1000};

// Closes every table, database and the session of a slot and empties it.
void CloseSlot(SessionSlot& slot, bool restore) {
  // Cursors are closed before their databases, and both before the session.
  for (auto& t : slot.tables) {
    if (t->cursor) dbe::CloseCursor(t->cursor);
  }
  slot.tables.clear();
  for (auto& d : slot.databases) {
    if (d->handle) dbe::CloseDatabase(d->handle);
  }
  slot.databases.clear();
  auto& st = State();
  dbe::Session* previous = nullptr;
  {
    // Slots taken while this one was current fall back to what was current
    // before it, so that no release makes a closed session current.
    std::lock_guard lock(st.lock);
    previous = slot.previous;
    for (SessionSlot& other : st.slots) {
      if (&other != &slot && other.session && other.previous == slot.session) other.previous = previous;
    }
  }
  // The session is closed outside the lock; the slot's fields are reset under it afterwards.
  if (slot.session) dbe::CloseSession(slot.session);
  if (restore && previous) dbe::SetCurrentSession(previous);
  std::lock_guard lock(st.lock);
  slot.session = nullptr;
  slot.previous = nullptr;
  slot.closeOnRelease = false;
  slot.wait = false;
  slot.state = SlotState::kIdle;
  // Every closed slot lowers the open count that ReleaseSessionSlot compares against the limit.
  --st.open;
}

int TryAcquire(int wait) {
  auto& st = State();
  dbe::Session* current = nullptr;
  // Without a current session there is nothing to restore afterwards, so acquisition fails at once
  // with 0.
  if (dbe::GetCurrentSession(&current) != dbe::kOk) return 0;
  {
    std::unique_lock lock(st.lock);
    // Idle slots that hold a session are reused first, lowest number first. The slot is marked in
    // use before the lock is dropped, so no other thread takes it.
    for (int i = 1; i <= st.highest; ++i) {
      SessionSlot& slot = st.slots[static_cast<std::size_t>(i)];
      if (!slot.session || slot.state != SlotState::kIdle) continue;
      slot.previous = current;
      slot.state = SlotState::kInUse;
      slot.wait = wait != 0;
      lock.unlock();
      if (dbe::SetCurrentSession(slot.session) == dbe::kOk) return i;
      // If the session cannot be made current, the slot is closed and the search ends. Control
      // falls through to starting a fresh session.
      CloseSlot(slot, false);
      dbe::SetCurrentSession(current);
      break;
    }
  }
  dbe::Session* fresh = nullptr;
  if (dbe::StartSession(&fresh) != dbe::kOk) {
    dbe::SetCurrentSession(current);
    return 0;
  }
  dbe::SessionInfo info;
  const bool known = dbe::GetSessionInfo(fresh, &info) == dbe::kOk;
  // The engine's session number becomes the slot index. An unknown number is 0, which ValidSlot
  // rejects.
  const int n = known ? info.number : 0;
  std::unique_lock lock(st.lock);
  // If the number is out of range or its slot is already taken, the fresh session is closed and 0
  // is returned.
  if (!ValidSlot(n) || st.slots[static_cast<std::size_t>(n)].session ||
      st.slots[static_cast<std::size_t>(n)].state != SlotState::kIdle) {
    lock.unlock();
    dbe::CloseSession(fresh);
    dbe::SetCurrentSession(current);
    return 0;
  }
  SessionSlot& slot = st.slots[static_cast<std::size_t>(n)];
  slot.session = fresh;
  slot.previous = current;
  slot.state = SlotState::kInUse;
  slot.closeOnRelease = false;
  slot.wait = wait != 0;
  // highest bounds the slot scans in TryAcquire and GetSessionStats.
  if (n > st.highest) st.highest = n;
  ++st.open;
  return n;
}

}  // namespace

dbe::Status InitDatabaseLayer(int engineFlag, int limit, IdlePolicy policy) {
  auto& st = State();
  // A nonzero flag initialises the engine; otherwise only a reference is taken. engineRef records
  // whether ExitDatabaseLayer must call dbe::Exit.
  if (engineFlag != 0) {
    if (dbe::Status s = dbe::Init(); s != dbe::kOk) return s;
    st.engineRef = true;
  } else {
    st.engineRef = dbe::AddRef() == dbe::kOk;
  }
  std::lock_guard lock(st.lock);
  st.limit = limit;
  st.policy = policy;
  st.highest = 0;
  st.open = 0;
  st.errors = 0;
  for (auto& slot : st.slots) slot = SessionSlot{};
  return dbe::kOk;
}

void ExitDatabaseLayer() {
  auto& st = State();
  // Idle sessions belong to this library alone: close them, so that a
  // library loaded again and again leaves no sessions behind in the engine.
  for (int i = 1; i <= kMaxSessionSlots; ++i) {
    SessionSlot& slot = st.slots[static_cast<std::size_t>(i)];
    {
      std::lock_guard lock(st.lock);
      // Slots still in use are left open. Idle ones are marked releasing under the lock before
      // being closed outside it.
      if (!slot.session || slot.state != SlotState::kIdle) continue;
      slot.state = SlotState::kReleasing;
    }
    CloseSlot(slot, false);
  }
  bool release = false;
  {
    std::lock_guard lock(st.lock);
    // Read and cleared together, so a second ExitDatabaseLayer does not call dbe::Exit again.
    release = st.engineRef;
    st.engineRef = false;
  }
  if (release) dbe::Exit();
}

int AcquireSessionSlot(int wait) {
  int slot = TryAcquire(wait);
  for (int i = 0; slot == 0 && wait != 0 && i < kAcquireRetries; ++i) {
    DatabaseSleep(kSessionRetryPause);
    slot = TryAcquire(wait);
  }
  // Each acquisition that ends without a slot counts one error, however many retries it made.
  if (slot == 0) {
    auto& st = State();
    std::lock_guard lock(st.lock);
    ++st.errors;
  }
  return slot;
}

void ReleaseSessionSlot(int n) {
  if (!ValidSlot(n)) return;
  auto& st = State();
  SessionSlot& slot = st.slots[static_cast<std::size_t>(n)];
  // The slot being released is made current first, so the release starts from its session.
  if (CurrentSessionSlot() != n) SelectSessionSlot(n);
  std::unique_lock lock(st.lock);
  // Only an in-use slot is released; releasing an idle or already-releasing slot does nothing.
  if (slot.state != SlotState::kInUse) return;
  slot.state = SlotState::kReleasing;
  // The slot is closed instead of kept when it is marked bad, or when kCloseOverLimit applies and
  // more sessions are open than the limit. For example, limit 2 with 3 open closes it.
  if (slot.closeOnRelease || (st.policy == IdlePolicy::kCloseOverLimit && st.open > st.limit)) {
    lock.unlock();
    CloseSlot(slot, true);
    return;
  }
  dbe::Session* previous = slot.previous;
  lock.unlock();
  if (previous) dbe::SetCurrentSession(previous);
  lock.lock();
  // kIdle is set only after the previous session is restored, because TryAcquire takes only idle
  // slots.
  slot.state = SlotState::kIdle;
}

int CurrentSessionSlot() {
  dbe::Session* current = nullptr;
  dbe::SessionInfo info;
  if (dbe::GetCurrentSession(&current) != dbe::kOk || dbe::GetSessionInfo(current, &info) != dbe::kOk) return 0;
  const int n = info.number;
  if (!ValidSlot(n)) return 0;
  auto& st = State();
  std::lock_guard lock(st.lock);
  // Nonzero only when the slot holds this very session, not just one with the same number.
  return st.slots[static_cast<std::size_t>(n)].session == current ? n : 0;
}

void SelectSessionSlot(int n) {
  if (!ValidSlot(n)) return;
  auto& st = State();
  dbe::Session* session = nullptr;
  {
    std::lock_guard lock(st.lock);
    const SessionSlot& slot = st.slots[static_cast<std::size_t>(n)];
    // Idle slots are never made current.
    if (slot.session && slot.state != SlotState::kIdle) session = slot.session;
  }
  if (session) dbe::SetCurrentSession(session);
}

void MarkSessionSlotBad(int n) {
  auto& st = State();
  std::lock_guard lock(st.lock);
  ++st.errors;
  // An invalid n, such as 0 from CurrentSessionSlot, still counts an error.
  if (ValidSlot(n)) st.slots[static_cast<std::size_t>(n)].closeOnRelease = true;
}

void MarkCurrentSessionSlotBad() { MarkSessionSlotBad(CurrentSessionSlot()); }

SessionStats GetSessionStats() {
  SessionStats out;
  dbe::SysInfo info;
  if (dbe::GetSysInfo(&info) == dbe::kOk) {
    out.sessions = info.sessions;
    out.databases = info.databases;
    out.cursors = info.cursors;
  }
  auto& st = State();
  std::lock_guard lock(st.lock);
  for (int i = 0; i <= st.highest; ++i) {
    if (st.slots[static_cast<std::size_t>(i)].state != SlotState::kIdle) ++out.slotsInUse;
  }
  out.errors = st.errors;
  return out;
}

std::recursive_mutex& PoolLock() { return State().lock; }

// A null function restores the real sleep.
void SetDatabaseSleep(DatabaseSleepFn fn) { g_sleep.store(fn ? fn : &RealSleep); }

void DatabaseSleep(std::chrono::milliseconds ms) { g_sleep.load()(ms); }

}  // namespace lark::plugin
