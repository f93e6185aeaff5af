// The library runtime's realloc and heap figure over the counting allocator.
#include "pluginlib/counted.h"

namespace lark::plugin {

void* CountedRealloc(void* block, std::size_t size) noexcept {
  if (size == 0) {
    mem::FreeMem(block);
    return nullptr;
  }
  if (!block) return mem::GetMem(size, "Generic realloc");
  return mem::ReallocMem(block, size);
}

int32_t GetHeapBytes() noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(mem::GetAllocatedMemory()));
}

}  // namespace lark::plugin
