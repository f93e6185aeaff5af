// Client handles: the allocation with its public block and private state.
#include "kz/handle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "kz/call_scope.h"
#include "kz/directory.h"
#include "kz/message_area.h"
#include "support/counting_alloc.h"

namespace lark::kz {
namespace {

// Rounds n up to the next multiple of a: RoundUp(10, 16) is 16 and RoundUp(16, 16) stays 16.
constexpr std::size_t RoundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }
// The Handle object is placed right after the public block, padded to the strictest fundamental
// alignment so the placement new below is aligned for any member; with a block of 100 bytes and
// 16-byte alignment it would start at 112.
constexpr std::size_t kStateOffset = RoundUp(kHandleSize, alignof(std::max_align_t));

// Views the int32_t inside the public block as atomic, so other threads can read the counter while
// it changes; the static_assert keeps its offset suitably aligned.
std::atomic_ref<int32_t> Counter(uint8_t* block) {
  static_assert(handle_layout::kErrorCounter % alignof(int32_t) == 0);
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(block + handle_layout::kErrorCounter));
}

// The live handles (exclusive opens compare their open files).
struct LiveSet {
  std::mutex mutex;
  std::vector<Handle*> handles;
};

LiveSet& Lives() {
  static LiveSet s;
  return s;
}

}  // namespace

// Returns a copy taken under the mutex, so callers walk it without holding the lock.
std::vector<Handle*> Handle::Live() {
  LiveSet& s = Lives();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.handles;
}

// One allocation holds the zeroed public block followed by the Handle, and the Handle joins the
// live set. If registering throws, the Handle is destroyed, the block is freed and the caller gets
// nullptr, so nothing half-built escapes.
Handle* Handle::Create() noexcept {
  void* mem = mem::GetMem(kStateOffset + sizeof(Handle), "TallowbrookInit");
  if (!mem) return nullptr;
  auto* block = static_cast<uint8_t*>(mem);
  std::memset(block, 0, kStateOffset);
  // The error counter is an int32_t object that other threads read.
  new (block + handle_layout::kErrorCounter) int32_t(0);
  Handle* h = new (block + kStateOffset) Handle();
  try {
    LiveSet& s = Lives();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handles.push_back(h);
  } catch (...) {
    h->~Handle();
    mem::FreeMem(block);
    return nullptr;
  }
  return h;
}

void Handle::Free(Handle* h) noexcept {
  if (!h) return;
  {
    // The sub and directory files are closed inside a call scope, before the handle leaves the
    // live set.
    CallScope scope(*h);
    CloseSub(*h);
    CloseDir(*h);
  }
  {
    LiveSet& s = Lives();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.handles.erase(std::remove(s.handles.begin(), s.handles.end(), h), s.handles.end());
  }
  // The block address is taken while the object still exists, because Block() is a member call and
  // cannot be made after the destructor.
  uint8_t* block = h->Block();
  h->~Handle();
  mem::FreeMem(block);
}

Handle* Handle::FromBlock(void* block) noexcept {
  // This inverts Block(); std::launder is needed because the Handle was built by placement new in
  // raw storage.
  return std::launder(reinterpret_cast<Handle*>(static_cast<uint8_t*>(block) + kStateOffset));
}

uint8_t* Handle::Block() noexcept { return reinterpret_cast<uint8_t*>(this) - kStateOffset; }

std::string_view Handle::AreaName() noexcept {
  return Public().PStr(handle_layout::kAreaName, handle_layout::kAreaNameField);
}

void Handle::SetAreaName(std::string_view name) noexcept {
  ByteView p = Public();
  // Blanking the whole field first leaves no bytes of a longer earlier name after the new one.
  p.Fill(handle_layout::kAreaName, handle_layout::kAreaNameField, 0);
  p.SetPStr(handle_layout::kAreaName, handle_layout::kAreaNameField, name);
}

int32_t Handle::ErrorCount() noexcept { return Counter(Block()).load(); }

void Handle::AddCallFailure() noexcept {
  // The counter wraps like the 32-bit original instead of overflowing.
  auto c = Counter(Block());
  int32_t old = c.load();
  // The addition is done unsigned so 0x7FFFFFFF plus 1 becomes INT32_MIN without signed overflow.
  c.store(static_cast<int32_t>(static_cast<uint32_t>(old) + 1u));
}

void Handle::MarkCountsStale() noexcept {
  for (RecordFile* f : {&area_.hdr, &area_.msg, &area_.mbr, &dir_.kz2, &dir_.edf})
    f->MarkCountStale();
}

}  // namespace lark::kz
