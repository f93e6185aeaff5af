// The writers' slots of an area's marker: claiming, releasing, and finding
// the slots of writers that died.
#include "area_writers.h"

#include <array>

#include "platform/file_io.h"
#include "platform/file_lock.h"

namespace lark::kz {
namespace {

constexpr char kWriting = 1;
constexpr char kStopped = 0;

bool LockSlot(int fd, int slot) { return platform::TryLockRange(fd, slot, 1, platform::LockKind::Exclusive) == 0; }
void UnlockSlot(int fd, int slot) { platform::UnlockRange(fd, slot, 1); }
bool Mark(int fd, int slot, char value) { return platform::WriteAt(fd, std::string_view(&value, 1), slot); }

// Every slot's mark (a marker shorter than its slots reads 0 beyond its end).
std::array<char, kWriterSlots> Marks(int fd) {
  std::array<char, kWriterSlots> marks{};
  long got = 0;
  while (got < kWriterSlots) {
    const long n = platform::ReadAt(fd, marks.data() + got, marks.size() - static_cast<std::size_t>(got), 1 + got);
    if (n <= 0) break;
    got += n;
  }
  return marks;
}

}  // namespace

int ClaimWriterSlot(int fd, bool& leftOver) {
  leftOver = false;
  for (int slot = 1; slot <= kWriterSlots; ++slot) {
    if (!LockSlot(fd, slot)) continue;
    char mark = kStopped;
    leftOver = platform::ReadAt(fd, &mark, 1, slot) == 1 && mark == kWriting;
    if (leftOver || Mark(fd, slot, kWriting)) return slot;
    UnlockSlot(fd, slot);
    return 0;
  }
  return 0;
}

void ReleaseWriterSlot(int fd, int slot) {
  if (slot <= 0) return;
  Mark(fd, slot, kStopped);
  UnlockSlot(fd, slot);
}

DeadWriters::DeadWriters(int fd, int own) : fd_(fd) {
  const std::array<char, kWriterSlots> marks = Marks(fd);
  for (int slot = 1; slot <= kWriterSlots; ++slot) {
    // A live writer holds its slot's lock: only a dead one's can be had.
    if (slot != own && marks[static_cast<std::size_t>(slot - 1)] == kWriting && LockSlot(fd, slot))
      slots_.push_back(slot);
  }
}

DeadWriters::~DeadWriters() {
  for (int slot : slots_) UnlockSlot(fd_, slot);
}

void DeadWriters::Forget() {
  for (int slot : slots_) Mark(fd_, slot, kStopped);
}

}  // namespace lark::kz
