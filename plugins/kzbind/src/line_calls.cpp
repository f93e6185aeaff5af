// The process-wide line-list entry points and their bound flag.
#include "line_calls.h"

#include <atomic>
#include <mutex>

namespace lark::kzbind::detail {
namespace {

// This one object, made on first use in State, serves the whole process.
struct Published {
  std::atomic<KzClearMsgFn> clearMsg{nullptr};
  std::atomic<KzAddLineFn> addLine{nullptr};
  std::atomic<KzInsertLineFn> insertLine{nullptr};
  std::atomic<KzDeleteLineFn> deleteLine{nullptr};
  std::atomic<KzAddIAddrFn> addIAddr{nullptr};
  std::atomic<KzDisposeMsgFn> disposeMsg{nullptr};
  std::atomic<bool> bound{false};
  // Sessions holding the library; changed with the flag under the lock so
  // that an opening and the last closing never cross.
  std::mutex lock;
  int holders = 0;
};

Published& State() {
  static Published p;
  return p;
}

}  // namespace

void PublishLineCalls(const LineEntries& e) {
  Published& p = State();
  std::lock_guard guard(p.lock);
  // These relaxed stores are ordered by the release store of bound, so a reader that sees the flag
  // also sees the entries.
  p.clearMsg.store(e.ClearMsg, std::memory_order_relaxed);
  p.addLine.store(e.AddLine, std::memory_order_relaxed);
  p.insertLine.store(e.InsertLine, std::memory_order_relaxed);
  p.deleteLine.store(e.DeleteLine, std::memory_order_relaxed);
  p.addIAddr.store(e.AddIAddr, std::memory_order_relaxed);
  p.disposeMsg.store(e.DisposeMsg, std::memory_order_relaxed);
  p.bound.store(true, std::memory_order_release);
  // Each publish adds a holder. Each WithdrawLineCalls removes one.
  ++p.holders;
}

void WithdrawLineCalls() {
  Published& p = State();
  std::lock_guard guard(p.lock);
  // With no holders this does nothing. Only the last withdrawal clears the flag, and the entries
  // themselves are left in place.
  if (p.holders > 0 && --p.holders == 0) p.bound.store(false, std::memory_order_release);
}

bool CurrentLineCalls(LineEntries& out) {
  Published& p = State();
  // The flag is read without the lock. This acquire pairs with the release in PublishLineCalls.
  if (!p.bound.load(std::memory_order_acquire)) return false;
  out.ClearMsg = p.clearMsg.load(std::memory_order_relaxed);
  out.AddLine = p.addLine.load(std::memory_order_relaxed);
  out.InsertLine = p.insertLine.load(std::memory_order_relaxed);
  out.DeleteLine = p.deleteLine.load(std::memory_order_relaxed);
  out.AddIAddr = p.addIAddr.load(std::memory_order_relaxed);
  out.DisposeMsg = p.disposeMsg.load(std::memory_order_relaxed);
  return true;
}

}  // namespace lark::kzbind::detail
