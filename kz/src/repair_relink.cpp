// The area repair's relinking: every kept header's reply count and links
// cleared, then thread order, sequence and member mail made again in
// ascending number, as posting makes them.
#include <array>
#include <climits>
#include <string>

#include "header_partner.h"
#include "kz/members.h"
#include "kz/shared_state.h"
#include "kz/users.h"
#include "repair_internal.h"

namespace lark::kz::repair_detail {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;

struct Previous {
  int32_t number = 0;
  int32_t record = 0;  // 0: no message relinked yet
};

// Thread order under the parent with id `parentId`. A parent that is gone,
// or numbered higher (so not relinked yet), makes the message a root.
void LinkParent(Handle& h, ByteView H, int32_t R, int32_t parentId) {
  const int32_t id = H.I32(msghdr::kId);
  Partner P = FindPartner(h, kById, parentId, 0, R);
  if (P && P.Number() > H.I32(msghdr::kNumber)) P.record = 0;
  H.SetI32(msghdr::kLastReply, id);
  if (!P) {
    H.SetI32(msghdr::kRoot, id);
    H.SetI32(msghdr::kParent, 0);
    return;
  }
  LinkUnderParent(h, H, R, P);
}

// The sequence: after the message relinked before (its record is known).
// As posting does, the area's last message and its record follow each
// message relinked.
void LinkSequence(Handle& h, ByteView H, int32_t R, const Previous& prev) {
  const int32_t number = H.I32(msghdr::kNumber);
  H.SetI32(msghdr::kPrevNumber, prev.number);
  ByteView s = h.Subtype();
  s.SetI32(subtype::kLast, number);
  s.SetI32(subtype::kLastRecord, R);
  if (prev.record == 0) {
    s.SetI32(subtype::kFirst, number);
    return;
  }
  Partner L;
  L.record = prev.record;
  if (!h.Area().hdr.Read(L.record, L.bytes)) return;
  L.Set(msghdr::kNextNumber, number);
  L.Set(msghdr::kNextRecord, R);
  WritePartner(h, L);
}

// Member mail: every message with a recipient, whatever its kind; the
// member by the to name, else (where mail links apply) by the owner of
// the alias of that name. The member's last-mail record follows, as
// posting makes it: a hint naming another message is no hint.
void LinkMail(Handle& h, ByteView H, int32_t R) {
  const std::string to(H.PStr(msghdr::kTo, msghdr::kNameField));
  AppendMemberMail(h, H, R, to, true);
}

}  // namespace

bool RelinkMessages(Handle& h, Progress& progress, const KeptHeaders& kept) {
  RecordFile& f = h.Area().hdr;
  progress.BeginStep("Rebuilding Threads");
  // Every kept header is cleared before any is relinked: a message
  // relinked early writes into later-numbered partners, which clearing
  // them afterwards would undo. The parent id stays in the file until the
  // message is relinked, so that a repair cut short and run again still
  // finds every reply's parent.
  std::map<int32_t, int32_t> parentOf;
  HeaderBytes hb;
  for (const auto& [number, r] : kept) {
    if (!f.Read(r, hb)) return false;
    ByteView v(hb);
    const int32_t parent = v.I32(msghdr::kParent);
    parentOf[number] = parent;
    v.SetI32(msghdr::kReplies, 0);
    v.Fill(msghdr::kLinkBlock, msghdr::kLinkBlockSize, 0);
    v.SetI32(msghdr::kParent, parent);
    if (!f.Write(r, hb)) return false;
  }
  ByteView s = h.Subtype();
  Previous prev;
  for (const auto& [number, R] : kept) {
    if (!f.Read(R, hb)) return false;
    ByteView H(hb);
    LinkParent(h, H, R, parentOf[number]);
    LinkSequence(h, H, R, prev);
    LinkMail(h, H, R);
    if (!f.Write(R, hb)) return false;
    s.SetI32(subtype::kCount, s.I32(subtype::kCount) + 1);
    s.SetI32(subtype::kHighest, number);
    prev = Previous{number, R};
    progress.Advance();
  }
  return true;
}

}  // namespace lark::kz::repair_detail
