// Context records in counted blocks.
#include "weaver/context.h"

#include <new>

#include "support/counting_alloc.h"

namespace lark::weaver {

Context* AllocContext(const char* tag) noexcept {
  // The memory comes from the counted allocator under `tag`, and the Context is built in it with
  // placement new. A failed allocation gives null.
  void* block = mem::GetMem(sizeof(Context), tag);
  return block ? ::new (block) Context : nullptr;
}

void FreeContext(Context* context) noexcept {
  if (!context) return;
  // An explicit destructor call is needed before the memory goes back, because the object was
  // built with placement new.
  context->~Context();
  mem::FreeMem(context);
}

}  // namespace lark::weaver
