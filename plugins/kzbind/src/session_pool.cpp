// The engine session pool.
#include "kzbind/session_pool.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/library.h"
#include "platform/paths.h"
#include "platform/program_dir.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::kzbind {
namespace {

struct Slot {
  std::unique_ptr<EngineSession> session;
  bool inUse = false;
};

struct Pool {
  std::mutex lock;
  std::array<Slot, kEngineSlots> slots;
  int count = 0;
  // The engine library of the last start that failed, kept loaded until a
  // start succeeds or the pool is freed: the engine then logs why its start
  // failed once, not again at every try (which would load it anew).
  platform::Library failedStart;
};

Pool& ThePool() {
  static Pool p;
  return p;
}

void RealSleep(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

std::atomic<EngineSleepFn> g_sleep{&RealSleep};

// Under the pool's lock.
void EmptySlot(Slot& slot) {
  if (slot.session) CloseEngineSession(*slot.session);
  slot.session.reset();
}

}  // namespace

std::string EngineDataDir() {
  std::string dir = platform::ToSlash(settings::ReadText(HttpServIni(), settings::kKzConfig));
  if (!dir.empty() && dir.front() != '/') dir = platform::ProgramDir() + dir;
  return dir;
}

void InitEngineSessionPool() {
  FreeEngineSessionPool();
  int slot = AcquireEngineSession();
  if (slot >= 0) ReleaseEngineSession(slot);
}

int AcquireEngineSession() {
  Pool& p = ThePool();
  std::lock_guard guard(p.lock);
  // A free slot whose session is still open comes first: taking an empty
  // slot while an idle session waits would let the open sessions outgrow
  // the idle limit that the release keeps.
  int index = -1;
  for (int i = 0; i < kEngineSlots; ++i) {
    const Slot& s = p.slots[static_cast<std::size_t>(i)];
    if (s.inUse) continue;
    if (s.session) {
      index = i;
      break;
    }
    if (index < 0) index = i;
  }
  if (index < 0) return -1;
  Slot& slot = p.slots[static_cast<std::size_t>(index)];
  if (!slot.session) {
    slot.session = std::make_unique<EngineSession>();
    OpenEngineSession(*slot.session, EngineDataDir());
  }
  if (!slot.session->Usable()) {
    platform::Library kept = std::move(slot.session->library);
    EmptySlot(slot);
    p.failedStart = std::move(kept);
    return -1;
  }
  p.failedStart.Unload();
  ForgetOpenNames(*slot.session);
  slot.inUse = true;
  ++p.count;
  return index;
}

int WaitForEngineSession(int tries) {
  if (tries <= 0) return AcquireEngineSession();
  for (int i = 0; i < tries; ++i) {
    int slot = AcquireEngineSession();
    if (slot >= 0) return slot;
    g_sleep.load()(kEngineRetryPause);
  }
  return -1;
}

void ReleaseEngineSession(int index) {
  if (index < 0 || index >= kEngineSlots) return;
  Pool& p = ThePool();
  std::lock_guard guard(p.lock);
  Slot& slot = p.slots[static_cast<std::size_t>(index)];
  if (!slot.inUse) return;
  if (p.count > kIdleSessions) EmptySlot(slot);
  slot.inUse = false;
  --p.count;
}

EngineSession* GetEngineSession(int index) {
  if (index < 0 || index >= kEngineSlots) return nullptr;
  Pool& p = ThePool();
  std::lock_guard guard(p.lock);
  return p.slots[static_cast<std::size_t>(index)].session.get();
}

void FreeEngineSessionPool() {
  Pool& p = ThePool();
  std::lock_guard guard(p.lock);
  for (Slot& slot : p.slots) {
    EmptySlot(slot);
    slot.inUse = false;
  }
  p.count = 0;
  p.failedStart.Unload();
}

void SetEngineSleep(EngineSleepFn fn) { g_sleep.store(fn ? fn : &RealSleep); }

}  // namespace lark::kzbind
