// The processors the library may run its page work on: up to 16 entries,
// one per allowed processor among 0 to 15, in ascending order. The server
// keeps its thread on entry 0; page threads move to entry 1.
#pragma once

#include <cstdint>

namespace lark::plugin {

inline constexpr int kMaxCpus = 16;

// Builds the list from the process's affinity. Answers false (list empty)
// when the affinity cannot be read.
bool InitCpuList();
// Builds the list from bits 0 to 15 of `mask` (tests, and InitCpuList).
void InitCpuListFromMask(uint64_t mask);

int CpuListCount();
// The processor number of entry n modulo the count, or -1 when the list has
// fewer than two entries (then nobody is moved).
int CpuForEntry(int n);
// Pins the calling thread to CpuForEntry(n); nothing with fewer than two
// entries. Answers true when the thread was pinned.
bool SetThreadCpu(int n);

}  // namespace lark::plugin
