// Containers whose memory comes from the library's own counting allocator,
// so GetMemoryUsed reports what the library holds. An allocation the heap
// refuses throws std::bad_alloc, which every export turns into its failure
// result.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "support/counting_alloc.h"

namespace lark::hostapi {

template <class T>
struct CountingAllocator {
  using value_type = T;
  CountingAllocator() noexcept = default;
  template <class U>
  CountingAllocator(const CountingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    void* p = mem::GetMem(n * sizeof(T), "hostapi");
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { mem::FreeMem(p); }
  template <class U>
  bool operator==(const CountingAllocator<U>&) const noexcept {
    return true;
  }
};

using CString = std::basic_string<char, std::char_traits<char>, CountingAllocator<char>>;
template <class T>
using CVector = std::vector<T, CountingAllocator<T>>;

}  // namespace lark::hostapi
