// Private to posting and killing: a message header read by number or id
// for one change, written back at once, so that no step ever writes an
// older copy of a header that an earlier step changed.
#pragma once

#include <array>
#include <cstdint>

#include "kz/area_format.h"
#include "kz/le_view.h"
#include "kz/message_area.h"

namespace lark::kz {

struct Partner {
  int32_t record = 0;  // 0: not found
  std::array<uint8_t, kMsgHeaderSize> bytes{};

  explicit operator bool() const noexcept { return record != 0; }
  ByteView View() noexcept { return ByteView(bytes); }
  int32_t I32(std::size_t off) const noexcept { return ConstByteView(bytes).I32(off); }
  void Set(std::size_t off, int32_t v) noexcept { View().SetI32(off, v); }
  int32_t Number() const noexcept { return I32(msghdr::kNumber); }
  int32_t Id() const noexcept { return I32(msghdr::kId); }
};

// The header with number (type 1) or id (type 2) `key`, read now; not
// found (record 0) for key 0, and for the record `self` (the header being
// posted or killed, which is never its own partner).
inline Partner FindPartner(Handle& h, int32_t type, int32_t key, int32_t hint, int32_t self) {
  Partner p;
  if (key == 0) return p;
  p.record = FindHeader(h, p.bytes, type, key, hint);
  if (p.record == self) p.record = 0;
  return p;
}

inline bool WritePartner(Handle& h, const Partner& p) {
  return p.record != 0 && h.Area().hdr.Write(p.record, p.bytes);
}

}  // namespace lark::kz
