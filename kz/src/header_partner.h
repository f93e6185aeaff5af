// Private to posting, killing and the area repair: a message header read
// by number or id for one change, written back at once, so that no step
// ever writes an older copy of a header that an earlier step changed.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "kz/area_format.h"
#include "kz/le_view.h"
#include "kz/members.h"
#include "kz/message_area.h"
#include "kz/shared_state.h"
#include "kz/users.h"

namespace lark::kz {

using MemberBytes = std::array<uint8_t, kMemberRecordSize>;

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

// Thread order under a found parent P: H (the header of id set, to be
// stored at record R) takes P's root and P as its parent, P gains H as its
// last direct reply, and H goes after P's former last reply S (P itself
// when it had none, or when that reply is gone).
inline void LinkUnderParent(Handle& h, ByteView H, int32_t R, Partner& P) {
  const int32_t id = H.I32(msghdr::kId);
  H.SetI32(msghdr::kRoot, P.I32(msghdr::kRoot));
  H.SetI32(msghdr::kParent, P.Id());
  const int32_t before = P.I32(msghdr::kLastReply);
  P.Set(msghdr::kLastReply, id);
  if (P.I32(msghdr::kReplies) < INT32_MAX) P.Set(msghdr::kReplies, P.I32(msghdr::kReplies) + 1);
  WritePartner(h, P);

  Partner S = FindPartner(h, kById, before, 0, R);
  if (!S) {
    // The former last reply is gone: directly after the parent, read again.
    S.record = P.record;
    if (!h.Area().hdr.Read(S.record, S.bytes)) return;
  }
  H.SetI32(msghdr::kPrevThread, S.Id());
  H.SetI32(msghdr::kNextThread, S.I32(msghdr::kNextThread));
  S.Set(msghdr::kNextThread, id);
  WritePartner(h, S);
  if (Partner next = FindPartner(h, kById, H.I32(msghdr::kNextThread), 0, R)) {
    next.Set(msghdr::kPrevThread, id);
    WritePartner(h, next);
  }
}

// Member mail: H (numbered, to be stored at record R) joins the end of the
// mail chain of the member `to` names in the area's member file: by name,
// else, where mail links apply (the area's switch, or MAIL), as the owner
// of the alias of that name. With `setLastRecord` the member's last-mail
// record follows; without, it stays the hint it was. A closed member file,
// a refused lock or no such member leaves every chain as it is.
inline void AppendMemberMail(Handle& h, ByteView H, int32_t R, const std::string& to, bool setLastRecord) {
  RecordFile& members = h.Area().mbr;
  if (to.empty() || !members.IsOpen()) return;
  LockGuard lock(members);
  if (!lock) return;
  UserLookup found;
  if (h.Subtype().U8(subtype::kMailLinks) != 0 || h.AreaName() == "MAIL")
    found = Shared().Users().Lookup(to, LookupMode::kUsersThenAliases);
  MemberBytes mb;
  int32_t m = FindMember(members, to, mb);
  if (m == 0 && found.kind == kFoundAlias && !found.AliasOwner().empty())
    m = FindMember(members, found.AliasOwner(), mb);
  if (m == 0) return;
  ByteView M(mb);
  const int32_t number = H.I32(msghdr::kNumber);
  if (M.I32(member::kLastMail) == 0) {
    M.SetI32(member::kFirstMail, number);
    M.SetI32(member::kLastMail, number);
    if (setLastRecord) M.SetI32(member::kLastMailRecord, R);
    members.Write(m, mb);
    return;
  }
  Partner T = FindPartner(h, kByNumber, M.I32(member::kLastMail), M.I32(member::kLastMailRecord), R);
  if (!T) return;
  H.SetI32(msghdr::kPrevMail, T.Number());
  T.Set(msghdr::kNextMail, number);
  T.Set(msghdr::kNextMailRecord, R);
  WritePartner(h, T);
  M.SetI32(member::kLastMail, number);
  if (setLastRecord) M.SetI32(member::kLastMailRecord, R);
  members.Write(m, mb);
}

}  // namespace lark::kz
