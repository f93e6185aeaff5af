// The worker pool: resident workers, one-off threads, hand-over and stop.
#include "pluginlib/worker_pool.h"

#include <sched.h>

#include <utility>

#include "platform/event_loop.h"
#include "pluginlib/cpu_list.h"

namespace lark::plugin {

WorkerPool::WorkerPool(Options options) : options_(std::move(options)) {
  for (int i = 0; i < options_.workers; ++i) slots_.push_back(std::make_unique<Slot>());
  if (options_.wakeAfterEvents) {
    relay_ = std::make_shared<WakeRelay>();
    relay_->pool = this;
  }
}

WorkerPool::~WorkerPool() {
  if (relay_) {
    std::lock_guard lock(relay_->lock);
    relay_->pool = nullptr;
  }
  bool live;
  {
    std::lock_guard lock(mutex_);
    live = !AllEnded();
  }
  if (live) Stop();
}

platform::Thread WorkerPool::StartThread(std::function<void()> fn) {
  if (options_.startThread) return options_.startThread(std::move(fn), options_.stackBytes);
  return platform::Thread::Start(std::move(fn), options_.stackBytes);
}

void WorkerPool::Start() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = *slots_[i];
    const int number = static_cast<int>(i) + 1;
    {
      std::lock_guard lock(mutex_);
      if (s.declined) continue;
    }
    int expected = kStopAsked;
    if (s.state.compare_exchange_strong(expected, kRunning) || expected == kRunning) continue;
    // Not running: a worker of an earlier start is ending; join it first.
    {
      std::unique_lock lock(mutex_);
      ended_.wait(lock, [&s] { return !s.threadLive; });
    }
    s.thread.join();
    std::lock_guard lock(mutex_);
    s.state.store(kRunning);
    s.threadLive = true;
    s.ready = !options_.onWorkerStart;
    s.thread = StartThread([this, &s, number] { WorkerLoop(s, number); });
    if (!s.thread.joinable()) {
      s.threadLive = false;
      s.ready = false;
      s.state.store(kNotRunning);
    }
  }
}

bool WorkerPool::RunStartHook(int number) noexcept {
  if (!options_.onWorkerStart) return true;
  try {
    return options_.onWorkerStart(number);
  } catch (...) {
    return false;
  }
}

void WorkerPool::RunEndHook(int number) noexcept {
  if (!options_.onWorkerEnd) return;
  try {
    options_.onWorkerEnd(number);
  } catch (...) {
  }
}

void WorkerPool::WorkerLoop(Slot& s, int number) noexcept {
  SetThreadCpu(options_.cpuEntry);
  if (options_.onWorkerStart) {
    const bool started = RunStartHook(number);
    {
      std::lock_guard lock(mutex_);
      if (started) {
        s.ready = true;
      } else {
        s.declined = true;
        s.state.store(kNotRunning);
        s.threadLive = false;
      }
    }
    if (!started) {
      ended_.notify_all();
      return;
    }
  }
  bool wait = true;
  for (;;) {
    if (wait) s.signal.Wait();
    wait = true;
    PoolJob* job;
    std::vector<Slot*> chained;
    {
      std::lock_guard lock(mutex_);
      job = s.job;
      if (waking_ == &s) {
        waking_ = nullptr;
        chained.swap(chained_);
      }
    }
    for (Slot* other : chained) other->signal.Set();
    if (job) {
      job->Run();
      {
        std::lock_guard lock(mutex_);
        s.job = nullptr;
      }
      job->Finished();
      delete job;
    }
    if (s.state.load() == kRunning) continue;
    {
      // A job handed over before the stop was asked (both under the lock)
      // runs before the worker ends, also when its wake-up has not come.
      std::lock_guard lock(mutex_);
      if (s.job) {
        wait = false;
        continue;
      }
    }
    int expected = kStopAsked;
    if (s.state.compare_exchange_strong(expected, kNotRunning)) break;
  }
  RunEndHook(number);
  {
    std::lock_guard lock(mutex_);
    s.ready = false;
    s.threadLive = false;
  }
  ended_.notify_all();
}

Handover WorkerPool::Hand(int slot, std::unique_ptr<PoolJob>& job) {
  if (!job) return Handover::kNoThread;
  std::unique_lock lock(mutex_);
  ReapOneOffs();
  if (slot >= 1 && slot <= Workers()) {
    Slot& s = *slots_[static_cast<std::size_t>(slot - 1)];
    if (s.state.load() == kRunning && s.ready && !s.job) {
      s.job = job.release();
      // While a worker woken for an earlier job has not yet taken it, that
      // worker wakes this one: the caller's thread makes one wake-up call
      // for a burst of hand-overs.
      if (waking_) {
        chained_.push_back(&s);
        return Handover::kWorker;
      }
      waking_ = &s;
      if (relay_ && platform::EventLoop::DeferInPass([relay = relay_] {
            std::lock_guard relayLock(relay->lock);
            if (relay->pool) relay->pool->WakeDeferred();
          }))
        return Handover::kWorker;
      // Woken after the lock is left, so the worker does not wake into it.
      lock.unlock();
      s.signal.Set();
      return Handover::kWorker;
    }
  }
  auto node = oneOffs_.emplace(oneOffs_.end());
  OneOff* oneOff = &*node;
  PoolJob* raw = job.get();
  platform::Thread thread = StartThread([this, raw, oneOff] {
    SetThreadCpu(options_.cpuEntry);
    raw->Run();
    raw->Finished();
    delete raw;
    {
      std::lock_guard lock(mutex_);
      oneOff->done = true;
      --oneOffsLive_;
    }
    ended_.notify_all();
  });
  if (!thread.joinable()) {
    oneOffs_.erase(node);
    return Handover::kNoThread;
  }
  job.release();
  oneOff->thread = std::move(thread);
  ++oneOffsLive_;
  return Handover::kOneOff;
}

// The worker a deferred wake-up was for, unless it woke meanwhile (a stop
// wakes every worker); a spare wake-up of a later one changes nothing.
void WorkerPool::WakeDeferred() {
  Slot* waking;
  {
    std::lock_guard lock(mutex_);
    waking = waking_;
  }
  if (waking) waking->signal.Set();
}

// A finished one-off thread has left everything but its return: the join
// is immediate.
void WorkerPool::ReapOneOffs() {
  for (auto it = oneOffs_.begin(); it != oneOffs_.end();) {
    if (it->done) {
      it->thread.join();
      it = oneOffs_.erase(it);
    } else {
      ++it;
    }
  }
}

bool WorkerPool::AllEnded() const {
  if (oneOffsLive_ > 0) return false;
  for (const auto& s : slots_)
    if (s->threadLive) return false;
  return true;
}

bool WorkerPool::Stop(int rounds, std::chrono::milliseconds roundWait) {
  std::unique_lock lock(mutex_);
  for (int round = 0; round < rounds && !AllEnded(); ++round) {
    for (auto& s : slots_) {
      int expected = kRunning;
      s->state.compare_exchange_strong(expected, kStopAsked);
      if (s->threadLive) s->signal.Set();
    }
    lock.unlock();
    ::sched_yield();
    lock.lock();
    ended_.wait_for(lock, roundWait, [this] { return AllEnded(); });
  }
  const bool all = AllEnded();
  ReapOneOffs();
  std::vector<platform::Thread*> ended;
  for (auto& s : slots_)
    if (!s->threadLive && s->thread.joinable()) ended.push_back(&s->thread);
  lock.unlock();
  for (platform::Thread* t : ended) t->join();
  return all;
}

int WorkerPool::LiveThreads() const {
  std::lock_guard lock(mutex_);
  int n = oneOffsLive_;
  for (const auto& s : slots_) n += s->threadLive ? 1 : 0;
  return n;
}

bool WorkerPool::WorkerIdle(int slot) const {
  if (slot < 1 || slot > Workers()) return false;
  std::lock_guard lock(mutex_);
  const Slot& s = *slots_[static_cast<std::size_t>(slot - 1)];
  return s.state.load() == kRunning && s.ready && !s.job;
}

}  // namespace lark::plugin
