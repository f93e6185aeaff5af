// The page-script engine binding.
#include "pluginlib/engine_binding.h"

#include <mutex>
#include <utility>

#include "lark/weaver32.h"
#include "platform/library.h"

namespace lark::plugin {
namespace {

// Resetting a Binding's entry to a default EngineEntry drops the library and nulls all three
// pointers; the test expects the library's load count to reach 0 after FreePageEngineBinding does
// this.
struct EngineEntry {
  platform::Library library;
  decltype(&::MAKEFILE) makeFile = nullptr;
  decltype(&::GETHEAPSIZE) heapSize = nullptr;
  decltype(&::DELDLLBYTHREAD) threadDone = nullptr;
};

struct Binding {
  std::mutex lock;
  EngineEntry entry;
  // 0 until a load succeeds, then 1; BindLocked returns it, so callers read nonzero as bound.
  int count = 0;
};

Binding& binding() {
  static Binding b;
  return b;
}

// Under the binding lock.
int BindLocked(Binding& b) {
  // Already bound: nothing is loaded again, so however many calls arrive the library is loaded
  // once.
  if (b.count) return b.count;
  platform::Library lib = platform::Library::Load("WEAVER32.DLL");
  // A failed load leaves count at 0, so each later call tries again and binds an engine installed
  // in the meantime.
  if (!lib) return 0;
  b.entry.makeFile = lib.Get<decltype(&::MAKEFILE)>("MAKEFILE");
  b.entry.heapSize = lib.Get<decltype(&::GETHEAPSIZE)>("GETHEAPSIZE");
  b.entry.threadDone = lib.Get<decltype(&::DELDLLBYTHREAD)>("DELDLLBYTHREAD");
  // A missing export leaves its pointer null; the callers test the pointer before calling it.
  b.entry.library = std::move(lib);
  b.count = 1;
  return b.count;
}

}  // namespace

int InitPageEngineBinding() {
  Binding& b = binding();
  std::lock_guard guard(b.lock);
  // Any earlier binding is dropped before the fresh attempt.
  b.entry = EngineEntry();
  b.count = 0;
  return BindLocked(b);
}

void FreePageEngineBinding() {
  Binding& b = binding();
  std::lock_guard guard(b.lock);
  b.entry = EngineEntry();
  b.count = 0;
}

int BindPageEngine() {
  Binding& b = binding();
  std::lock_guard guard(b.lock);
  return BindLocked(b);
}

int PageEngineLoaded() {
  Binding& b = binding();
  std::lock_guard guard(b.lock);
  return b.count;
}

int32_t EngineMakeFile(SERVERDATA* sd, const TemplateType* tpl, void* context, const char* outPath) {
  decltype(&::MAKEFILE) makeFile = nullptr;
  {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    // The pointer is copied under the lock and called after the guard's scope ends; an unbound
    // engine answers 0.
    if (BindLocked(b)) makeFile = b.entry.makeFile;
  }
  return makeFile ? makeFile(sd, tpl, context, outPath) : 0;
}

int32_t EngineHeapSize() {
  decltype(&::GETHEAPSIZE) heapSize = nullptr;
  {
    Binding& b = binding();
    std::lock_guard guard(b.lock);
    if (BindLocked(b)) heapSize = b.entry.heapSize;
  }
  // -1 tells an unbound engine apart from any size the engine reports.
  return heapSize ? heapSize() : -1;
}

void EngineThreadDone() {
  Binding& b = binding();
  std::lock_guard guard(b.lock);
  // Unlike the other two calls, this one runs while the lock is held.
  if (BindLocked(b) && b.entry.threadDone) b.entry.threadDone();
}

}  // namespace lark::plugin
