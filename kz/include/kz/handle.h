// The client handle: one allocation of the engine's counting allocator
// whose first 2477 bytes are the public block that the plug-ins read at
// fixed offsets, followed by the engine's private state (the open area's
// files, the two index caches, the RAM index tables and their flags).
//
// Public block (byte offsets): area name 1194 (short string, 9 bytes),
// `Subtype` copy 1203 (128), `DirHeader` copy 2142 (256), directory name
// 2398 (9), data path 2407 (61), drive number 2468 (32-bit), error counter
// 2472 (signed 32-bit), spare 2476. The `BlockFile` slots and pointer
// fields of the original layout stay zero; the engine keeps those objects
// in the private state. The `Subtype` and `DirHeader` copies, the directory
// name, data path and drive number live only in the public block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kz/hash_index.h"
#include "kz/le_view.h"
#include "kz/record_file.h"

namespace lark::kz {

inline constexpr std::size_t kHandleSize = 2477;

namespace handle_layout {
inline constexpr std::size_t kAreaName = 1194;
inline constexpr std::size_t kAreaNameField = 9;
inline constexpr std::size_t kSubtype = 1203;
inline constexpr std::size_t kDirContext = 1346;
inline constexpr std::size_t kDirHeader = 2142;
inline constexpr std::size_t kDirHeaderSize = 256;
inline constexpr std::size_t kDirName = 2398;
inline constexpr std::size_t kDirNameField = 9;
inline constexpr std::size_t kDataPath = 2407;
inline constexpr std::size_t kDataPathField = 61;
inline constexpr std::size_t kDriveNumber = 2468;
inline constexpr std::size_t kErrorCounter = 2472;
inline constexpr std::size_t kSpare = 2476;
}  // namespace handle_layout

// The open message area of a handle.
struct AreaState {
  RecordFile hdr;  // NAME.HDR
  RecordFile msg;  // NAME.MSG
  RecordFile mbr;  // NAME.WMB, or NAME.MBR in MAIL
  // Index caches (counting allocator); both null while released.
  HashIndexCache* caches[2] = {nullptr, nullptr};
  // RAM copy of both index tables while NAME.HDR is held (repairs), or null.
  IndexTables* indexTables = nullptr;
  bool indexDirty = false;
  // The `Subtype` copy changed while NAME.HDR was locked.
  bool subtypeDirty = false;
  bool CachesReleased() const noexcept { return caches[0] == nullptr; }
};

// The open file directory of a handle.
struct DirState {
  RecordFile kz2;  // NAME.KZ2
  RecordFile edf;  // NAME.EDF; closed when descriptions were not asked for
};

class Handle {
 public:
  // A new handle: public block zeroed, files closed, area name empty,
  // caches released, no index tables. Null when the allocator refuses.
  static Handle* Create() noexcept;
  // Closes what is open (within a call scope) and frees the allocation.
  // A null handle is ignored.
  static void Free(Handle* h) noexcept;
  // The handle whose public block starts at `block` (from Block()).
  static Handle* FromBlock(void* block) noexcept;
  // Every handle created and not yet freed, in creation order.
  static std::vector<Handle*> Live();

  uint8_t* Block() noexcept;
  ByteView Public() noexcept { return ByteView(Block(), kHandleSize); }
  // The 128-byte `Subtype` copy inside the public block.
  uint8_t* SubtypeBytes() noexcept { return Block() + handle_layout::kSubtype; }
  ByteView Subtype() noexcept { return ByteView(SubtypeBytes(), 128); }

  std::string_view AreaName() noexcept;
  void SetAreaName(std::string_view name) noexcept;

  // The public error counter, read and raised as whole 32-bit values.
  int32_t ErrorCount() noexcept;
  void AddCallFailure() noexcept;

  AreaState& Area() noexcept { return area_; }
  DirState& Dir() noexcept { return dir_; }
  // Every open record file of the handle takes its record count from its
  // current size again at its next use.
  void MarkCountsStale() noexcept;

  // Call-scope bookkeeping (see call_scope.h).
  int32_t scopeDepth = 0;
  int32_t scopeIoStart = 0;
  int32_t scopeWriteStart = 0;

 private:
  Handle() = default;
  ~Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  AreaState area_;
  DirState dir_;
};

}  // namespace lark::kz
