// The processor list and thread pinning of the library runtime.
#include "pluginlib/cpu_list.h"

#include <atomic>
#include <mutex>

#include "platform/threads.h"

namespace lark::plugin {
namespace {

// A single list shared by the calls below, always read and written under its mutex. The entries in
// cpus[0..count) are in ascending order.
struct CpuList {
  std::mutex mutex;
  int cpus[kMaxCpus] = {};
  int count = 0;
};

CpuList& list() {
  static CpuList l;
  return l;
}

}  // namespace

bool InitCpuList() {
  uint64_t mask = 0;
  // Processors 16 and up are dropped. A mask of 0 leaves the list empty and makes InitCpuList
  // answer false.
  for (int cpu : platform::ProcessCpus())
    if (cpu >= 0 && cpu < kMaxCpus) mask |= uint64_t(1) << cpu;
  InitCpuListFromMask(mask);
  return mask != 0;
}

void InitCpuListFromMask(uint64_t mask) {
  CpuList& l = list();
  std::lock_guard lock(l.mutex);
  // The list is rebuilt from scratch, so each call replaces the previous list.
  l.count = 0;
  for (int bit = 0; bit < kMaxCpus; ++bit)
    if (mask & (uint64_t(1) << bit)) l.cpus[l.count++] = bit;
}

int CpuListCount() {
  CpuList& l = list();
  std::lock_guard lock(l.mutex);
  return l.count;
}

int CpuForEntry(int n) {
  CpuList& l = list();
  std::lock_guard lock(l.mutex);
  // With fewer than two entries, -1 tells SetThreadCpu to move nobody.
  if (l.count < 2) return -1;
  // n % count is negative for negative n, so count is added back; for example n = -1 with 3
  // entries gives 2, and n = 4 gives 1.
  int i = n % l.count;
  if (i < 0) i += l.count;
  return l.cpus[i];
}

bool SetThreadCpu(int n) {
  int cpu = CpuForEntry(n);
  // The && skips pinning when CpuForEntry answered -1.
  return cpu >= 0 && platform::PinThreadToProcessor(cpu);
}

}  // namespace lark::plugin
