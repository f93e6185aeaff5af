// Threads with their own stack size, and processor pinning.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace lark::platform {
namespace {

// Takes ownership of the function Launch put on the heap and deletes it once the call returns.
void* Trampoline(void* arg) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
  (*fn)();
  return nullptr;
}

// Moves `fn` out of the caller's object. A stack size below PTHREAD_STACK_MIN is raised to that
// minimum.
bool Launch(std::function<void()>& fn, std::size_t stackBytes, bool detached, pthread_t* out) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  ::pthread_attr_setstacksize(&attr, stackBytes < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackBytes);
  if (detached) ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap = new std::function<void()>(std::move(fn));
  pthread_t tid;
  int rc = ::pthread_create(&tid, &attr, Trampoline, heap);
  ::pthread_attr_destroy(&attr);
  // No thread started, so the thread never took the function and it is freed here.
  if (rc != 0) {
    delete heap;
    return false;
  }
  if (out) *out = tid;
  return true;
}

}  // namespace

// The source is left not started, so its destructor does not join the moved thread.
Thread::Thread(Thread&& o) noexcept : id_(std::exchange(o.id_, 0)), started_(std::exchange(o.started_, false)) {}

// Joins any thread this object already holds before taking over the other one, so that thread is
// not left unjoined.
Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    join();
    id_ = std::exchange(o.id_, 0);
    started_ = std::exchange(o.started_, false);
  }
  return *this;
}

Thread::~Thread() { join(); }

// If creation fails, this returns a Thread that is not started, and its join does nothing.
Thread Thread::Start(std::function<void()> fn, std::size_t stackBytes) {
  Thread t;
  pthread_t tid;
  if (Launch(fn, stackBytes, false, &tid)) {
    t.id_ = tid;
    t.started_ = true;
  }
  return t;
}

bool Thread::StartDetached(std::function<void()> fn, std::size_t stackBytes) {
  return Launch(fn, stackBytes, true, nullptr);
}

// Does nothing when not started or already joined. Clearing started_ stops the destructor from
// joining a second time.
void Thread::join() noexcept {
  if (!started_) return;
  ::pthread_join(static_cast<pthread_t>(id_), nullptr);
  started_ = false;
}

namespace {

// Read once, before any thread pins itself, so later readers see the
// process's list and not the pinned thread's single processor.
std::vector<int> ReadProcessCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  }
  // Falls back to processor 0, so the list is never empty and the modulo in PinThreadToCpu never
  // divides by zero.
  if (cpus.empty()) cpus.push_back(0);
  return cpus;
}

// Filled during static initialization, before main runs.
const std::vector<int> g_processCpus = ReadProcessCpus();

}  // namespace

std::vector<int> ProcessCpus() { return g_processCpus; }

// The index wraps over the process's processors. With {0, 2, 4}, index 4 gives 4 % 3 = 1, which is
// processor 2.
bool PinThreadToCpu(std::size_t index) {
  std::vector<int> cpus = ProcessCpus();
  return PinThreadToProcessor(cpus[index % cpus.size()]);
}

bool PinThreadToProcessor(int cpu) {
  // When LARK_NO_AFFINITY is set to any value, pinning is skipped and the call answers false.
  if (std::getenv("LARK_NO_AFFINITY")) return false;
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

}  // namespace lark::platform
