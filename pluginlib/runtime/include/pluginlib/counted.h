// Counted allocations for the library's own records and buffers, on top of
// the module's counting allocator (support/counting_alloc.h): the realloc of
// the library runtime, owning pointers that free through the counter, and
// the running total as the library reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "support/counting_alloc.h"

namespace lark::plugin {

// Size 0 frees `block` and answers null; a null block allocates; otherwise a
// new block holding the smaller of the two sizes, the old one freed. When no
// new block can be had the answer is null and `block` stays as it was.
void* CountedRealloc(void* block, std::size_t size) noexcept;

// The running total of the module's counted bytes, as a signed 32-bit
// figure (what GETHEAPSIZE and the memory pages print).
int32_t GetHeapBytes() noexcept;

// Destroys and frees an object made by MakeCounted.
struct CountedDelete {
  template <class T>
  void operator()(T* p) const noexcept {
    if (!p) return;
    p->~T();
    mem::FreeMem(p);
  }
};

template <class T>
using CountedPtr = std::unique_ptr<T, CountedDelete>;

// Constructs a T in a counted block; null when no memory could be had.
template <class T, class... Args>
CountedPtr<T> MakeCounted(const char* tag, Args&&... args) noexcept {
  static_assert(std::is_nothrow_constructible_v<T, Args...>);
  void* block = mem::GetMem(sizeof(T), tag);
  if (!block) return CountedPtr<T>();
  return CountedPtr<T>(::new (block) T(std::forward<Args>(args)...));
}

// A counted byte buffer (a text with its terminator, a value's bytes).
struct CountedFree {
  void operator()(char* p) const noexcept { mem::FreeMem(p); }
};
using CountedBuffer = std::unique_ptr<char[], CountedFree>;

// `size` bytes, not initialised; null when no memory could be had.
inline CountedBuffer MakeCountedBuffer(std::size_t size, const char* tag) noexcept {
  return CountedBuffer(static_cast<char*>(mem::GetMem(size, tag)));
}

// The standard allocator interface over the counting allocator, so that a
// shared record and its reference count are counted together.
template <class T>
struct CountedAllocator {
  using value_type = T;
  explicit CountedAllocator(const char* tag = nullptr) noexcept : tag(tag) {}
  template <class U>
  CountedAllocator(const CountedAllocator<U>& other) noexcept : tag(other.tag) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    void* p = mem::GetMem(n * sizeof(T), tag);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { mem::FreeMem(p); }
  template <class U>
  friend bool operator==(const CountedAllocator&, const CountedAllocator<U>&) noexcept {
    return true;
  }
  const char* tag;
};

// Constructs a shared T, record and reference count in one counted block;
// null when no memory could be had.
template <class T, class... Args>
std::shared_ptr<T> MakeCountedShared(const char* tag, Args&&... args) noexcept {
  static_assert(std::is_nothrow_constructible_v<T, Args...>);
  try {
    return std::allocate_shared<T>(CountedAllocator<T>(tag), std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace lark::plugin
