// The counting allocator. Live blocks are kept in a set, so freeing a
// pointer that is not one of ours is answered without touching memory.
#include "support/counting_alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace lark::mem {
namespace {

constexpr std::size_t kSlack = 16;
constexpr int kAttempts = 151;

struct State {
  std::mutex mutex;
  std::unordered_map<const void*, std::size_t> live;
  int64_t total = 0;
  std::string name;
};

// Made on first use and kept while the module lives. When the module's
// statics are destroyed (its unload, or the end of the process) and no
// block is live any more, the record goes too, so an unloaded module leaves
// nothing behind; a later use makes a new one.
std::atomic<State*> g_state{nullptr};

State& state() {
  State* s = g_state.load(std::memory_order_acquire);
  if (s) return *s;
  State* fresh = new State;
  if (g_state.compare_exchange_strong(s, fresh, std::memory_order_acq_rel)) return *fresh;
  delete fresh;
  return *s;
}

struct Release {
  ~Release() {
    State* s = g_state.load(std::memory_order_acquire);
    if (!s) return;
    {
      std::lock_guard lock(s->mutex);
      if (!s->live.empty()) return;
    }
    if (g_state.compare_exchange_strong(s, nullptr, std::memory_order_acq_rel)) delete s;
  }
} g_release;

std::atomic<int> g_pauseMs{100};
std::atomic<int> g_failNext{0};

void* Attempt(std::size_t bytes) {
  if (g_failNext.load() > 0) {
    g_failNext.fetch_sub(1);
    return nullptr;
  }
  return std::malloc(bytes);
}

}  // namespace

void* GetMem(std::size_t size, const char*) noexcept {
  void* block = nullptr;
  for (int i = 0; i < kAttempts && !block; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g_pauseMs.load()));
    block = Attempt(size + kSlack);
  }
  if (!block) return nullptr;
  std::size_t real = ::malloc_usable_size(block);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.live.emplace(block, real);
  s.total += static_cast<int64_t>(real);
  return block;
}

int FreeMem(void* block) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.live.find(block);
  if (!block || it == s.live.end()) return 1;
  s.total -= static_cast<int64_t>(it->second);
  s.live.erase(it);
  std::free(block);
  return 0;
}

void* ReallocMem(void* block, std::size_t size) noexcept {
  void* fresh = GetMem(size);
  if (!fresh) return nullptr;
  std::size_t old = BlockSize(block);
  if (old) {
    std::memcpy(fresh, block, old < size ? old : size);
    FreeMem(block);
  }
  return fresh;
}

std::size_t BlockSize(const void* block) noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.live.find(block);
  return it == s.live.end() ? 0 : it->second;
}

int64_t GetAllocatedMemory() noexcept {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.total;
}

void SetAllocatorName(std::string_view name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.name = std::string(name.substr(0, 32));
}

std::string AllocatorName() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.name;
}

void SetRetryPauseForTest(int milliseconds) noexcept { g_pauseMs.store(milliseconds); }
void FailNextAttemptsForTest(int count) noexcept { g_failNext.store(count); }

}  // namespace lark::mem
