// The resource counters.
#include "engine/resources.h"

#include <atomic>

namespace lark::server {
namespace {

std::atomic<int32_t> g_counters[kResourceCount];
std::atomic<int32_t> g_refused{0};

// Maps any n into 0..127, for example -1 to 127 and 130 to 2.
int Index(int n) noexcept {
  int i = n % 128;
  if (i < 0) i += 128;
  return i;
}

}  // namespace

void CountResource(int n) noexcept {
  int i = Index(n);
  // An index at or above kResourceCount is ignored here, and ResourceCount reads it as 0.
  if (i < kResourceCount) g_counters[i].fetch_add(1, std::memory_order_relaxed);
}

int32_t ResourceCount(int n) noexcept {
  int i = Index(n);
  return i < kResourceCount ? g_counters[i].load(std::memory_order_relaxed) : 0;
}

void CountRefused() noexcept { g_refused.fetch_add(1, std::memory_order_relaxed); }
int32_t RefusedCount() noexcept { return g_refused.load(std::memory_order_relaxed); }

}  // namespace lark::server
