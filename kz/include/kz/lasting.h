// A process-wide object of the engine that is never destroyed: the
// library's exit procedure may still use it after other statics are gone.
// It lives in the library's own static storage rather than on the heap, so
// that once its owner gives its buffers back (swapping in an empty one)
// nothing of it outlives the library's unloading.
#pragma once

#include <new>

namespace lark::kz {

template <class T>
T& Lasting() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T();
  return *object;
}

}  // namespace lark::kz
