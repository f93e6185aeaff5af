// The library's attachment to a server: the ServerView given by
// LoadServer, guarded by a reader-writer lock. Every call that reaches the
// server holds the lock shared for its whole length (Hold); LoadServer and
// UnLoadServer take it exclusively, so a call made while the server
// detaches either finishes first or finds no server.
#pragma once

#include <shared_mutex>
#include <string_view>

#include "hostapi/server_view.h"

namespace lark::hostapi {

// Result codes of the per-connection checks (HOSTAPI_* in lark/hostapi.h).
inline constexpr uint8_t kDone = 0;
inline constexpr uint8_t kNotAttached = 1;
inline constexpr uint8_t kNotConnected = 2;
inline constexpr uint8_t kEmpty = 3;
inline constexpr uint8_t kBadIndex = 4;

class Hold {
 public:
  Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Null when no server is attached.
  ServerView* view() const noexcept { return view_; }
  bool attached() const noexcept { return view_ != nullptr; }
  // True when attached and cid lies within 1..MaxSockets.
  bool InRange(int cid) const noexcept;

  // Runs fn(const SlotRequest&) under the slot's lock when the slot is in
  // range. Answers whether it ran.
  template <class Fn>
  bool Read(int cid, Fn&& fn) const noexcept {
    if (!InRange(cid)) return false;
    struct Reader final : SlotReader {
      explicit Reader(Fn& f) : f(f) {}
      void Read(const SlotRequest& slot) noexcept override { f(slot); }
      Fn& f;
    } reader(fn);
    view_->ReadSlot(cid, reader);
    return true;
  }

  // The CheckSlot code: 1 not attached or out of range, 2 not connected,
  // else fn(slot) (which answers 0 or 3).
  template <class Fn>
  uint8_t Check(int cid, Fn&& fn) const noexcept {
    uint8_t code = kNotAttached;
    Read(cid, [&](const SlotRequest& slot) { code = slot.connected ? fn(slot) : kNotConnected; });
    return code;
  }
  uint8_t Check(int cid) const noexcept {
    return Check(cid, [](const SlotRequest&) { return kDone; });
  }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  ServerView* view_;
};

// Attaches (view not null) or detaches (null) under the exclusive lock.
// `onChange` runs inside the lock with the view that was attached and the
// new one; when it throws, the library stays detached.
void SetAttachment(ServerView* view, void (*onChange)(ServerView* previous, ServerView* next));

// Copies at most `max` characters of text into dest and ends it with NUL.
void CopyText(char* dest, std::string_view text, std::size_t max) noexcept;

}  // namespace lark::hostapi
