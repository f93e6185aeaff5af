// Posting and editing messages: the MAIL recipient check, the edit, the
// new message with its text and index entries, and its links (parent and
// thread order, sequence, member mail).
#include <array>
#include <climits>
#include <string>

#include "header_partner.h"
#include "kz/area_marker.h"
#include "kz/call_scope.h"
#include "kz/io_state.h"
#include "kz/members.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "kz/text_chain.h"
#include "kz/users.h"

namespace lark::kz {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;

constexpr uint8_t kKindNoMailLinks = 2;
constexpr uint8_t kKindUnknownRecipient = 4;

bool IsMailArea(Handle& h) { return h.AreaName() == "MAIL"; }

std::string Recipient(ConstByteView header) { return std::string(header.PStr(msghdr::kTo, msghdr::kNameField)); }

// Makes `user` a member of the area when it is not one (under the member
// file's lock; a closed file or a refused lock leaves it as it is).
void EnsureMember(Handle& h, std::string_view user) {
  RecordFile& members = h.Area().mbr;
  if (!members.IsOpen() || user.empty()) return;
  LockGuard lock(members);
  if (!lock) return;
  MemberBytes m;
  if (FindMember(members, user, m) == 0) InsertMember(members, user, m);
}

// In MAIL: true when the recipient is a user or an alias of one (who then
// is made a member), or the kind allows an unknown recipient.
bool AcceptRecipient(Handle& h, ConstByteView header) {
  if (!IsMailArea(h)) return true;
  UserLookup found = Shared().Users().Lookup(Recipient(header), LookupMode::kUsersThenAliases);
  if (found.userRecord != 0) {
    EnsureMember(h, ConstByteView(found.user).PStr(userrec::kName, userrec::kNameField));
    return true;
  }
  return header.U8(msghdr::kKind) == kKindUnknownRecipient;
}

bool PacksLines(Handle& h) { return h.Subtype().U8(subtype::kPackLines) != 0; }

int32_t Edit(Handle& h, const KzMsgBuffer& msg, ConstByteView from, int32_t number) {
  AreaHold hold(h);
  if (!hold || !NoWriterDiedMeanwhile(h)) return 0;
  HeaderBytes stored;
  const int32_t r = FindHeader(h, stored, kByNumber, number, 0);
  if (r == 0) return 0;
  RecordFile& texts = h.Area().msg;
  // The new text first: when it cannot be written the message keeps its old one.
  const int32_t text = WriteTextChain(texts, msg, PacksLines(h));
  if (text == 0) return 0;
  texts.Commit();  // the new text is in the file before the header names it
  ByteView v(stored);
  const int32_t old = v.I32(msghdr::kText);
  v.SetI32(msghdr::kText, text);
  v.Copy(msghdr::kFrom, from.Sub(msghdr::kFrom, msghdr::kNameField));
  v.Copy(msghdr::kTo, from.Sub(msghdr::kTo, msghdr::kNameField));
  v.Copy(msghdr::kSubject, from.Sub(msghdr::kSubject, msghdr::kSubjectField));
  v.Copy(msghdr::kEditBlock, from.Sub(msghdr::kEditBlock, msghdr::kEditBlockSize));
  if (!h.Area().hdr.Write(r, stored) || !h.Area().hdr.Commit()) {
    FreeTextChain(texts, text);
    return 0;
  }
  // The header names the new text in the file: the old one may go.
  FreeTextChain(texts, old);
  return r;
}

// Thread order: the parent P gains H as its last direct reply, and H goes
// after P's former last reply S (P itself when it had none, or when that
// reply is gone).
void LinkParent(Handle& h, ByteView H, int32_t R, int32_t replyRef) {
  const int32_t id = H.I32(msghdr::kId);
  Partner P;
  if (replyRef > 0) P = FindPartner(h, kById, replyRef, 0, R);
  if (replyRef < 0 && replyRef != INT32_MIN) P = FindPartner(h, kByNumber, -replyRef, 0, R);
  H.SetI32(msghdr::kPrevThread, 0);
  H.SetI32(msghdr::kNextThread, 0);
  H.SetI32(msghdr::kLastReply, id);
  if (!P) {
    H.SetI32(msghdr::kRoot, id);
    H.SetI32(msghdr::kParent, 0);
    return;
  }
  LinkUnderParent(h, H, R, P);
}

// The sequence: H follows the area's last message.
void LinkSequence(Handle& h, ByteView H, int32_t R) {
  ByteView s = h.Subtype();
  const int32_t last = s.I32(subtype::kLast);
  const int32_t number = H.I32(msghdr::kNumber);
  H.SetI32(msghdr::kPrevNumber, last);
  H.SetI32(msghdr::kNextNumber, 0);
  H.SetI32(msghdr::kNextRecord, 0);
  if (last == 0) {
    s.SetI32(subtype::kFirst, number);
    s.SetI32(subtype::kLast, number);
    s.SetI32(subtype::kLastRecord, R);
    SubtypeChanged(h);
    return;
  }
  if (Partner L = FindPartner(h, kByNumber, last, s.I32(subtype::kLastRecord), R)) {
    L.Set(msghdr::kNextNumber, number);
    L.Set(msghdr::kNextRecord, R);
    WritePartner(h, L);
  }
}

// Member mail: H joins the end of its recipient's mail chain.
void LinkMail(Handle& h, ByteView H, int32_t R) {
  H.SetI32(msghdr::kPrevMail, 0);
  H.SetI32(msghdr::kNextMail, 0);
  H.SetI32(msghdr::kNextMailRecord, 0);
  const uint8_t kind = H.U8(msghdr::kKind);
  const std::string to = Recipient(H);
  if (kind == kKindNoMailLinks || kind == kKindUnknownRecipient) return;
  AppendMemberMail(h, H, R, to, true);
}

// A post whose minute has no free message id left: one log line naming
// the area, and an I/O failure of the call, so that its caller answers
// that nothing was stored.
void RefuseForWantOfId(Handle& h, ConstByteView H) {
  const auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  LogLine("Area " + std::string(h.AreaName()) + " has no free message id for " + two(H.U8(msghdr::kHour)) + ":" +
          two(H.U8(msghdr::kMinute)) + " (the one drawn and the " + std::to_string(kIdRenumberLimit) +
          " below it are taken; an area takes about 128 new messages a minute): the post is refused");
  RecordIoFailure(kErrNoFreeId);
}

int32_t Post(Handle& h, const KzMsgBuffer& msg, HeaderSpan caller, int32_t replyRef, bool makeId, bool linkMail) {
  AreaHold hold(h);
  if (!hold || !NoWriterDiedMeanwhile(h)) return 0;
  RecordFile& texts = h.Area().msg;
  LockGuard textLock(texts, 25);
  if (!textLock) return 0;
  ByteView s = h.Subtype();
  const int32_t highest = s.I32(subtype::kHighest);
  if (highest == INT32_MAX || s.I32(subtype::kCount) == INT32_MAX) return 0;

  HeaderBytes hb;
  std::copy(caller.begin(), caller.end(), hb.begin());
  ByteView H(hb);
  H.SetU8(msghdr::kStatus, 0);
  H.SetI32(msghdr::kNext[0], 0);
  H.SetI32(msghdr::kNext[1], 0);
  H.SetI32(msghdr::kReplies, 0);
  H.Fill(msghdr::kLinkBlock, msghdr::kLinkBlockSize, 0);
  H.SetI32(msghdr::kNumber, highest < 0 ? 1 : highest + 1);
  // The id is found before anything is written: a post the area has no id
  // for is refused at the cost of a few reads.
  if (makeId) {
    const int32_t id = FreeMessageId(h, NewMessageId(hb));
    if (id == 0) {
      RefuseForWantOfId(h, H);
      return 0;
    }
    H.SetI32(msghdr::kId, id);
  }

  const int32_t text = WriteTextChain(texts, msg, PacksLines(h));
  if (text == 0) return 0;
  // The text is in the file before any header names it; the header is in
  // the file before an index names it (InsertHeader), and indexed before a
  // partner's link names it. A crash at any point leaves the messages
  // posted before readable and at worst records a repair reclaims.
  texts.Commit();
  H.SetI32(msghdr::kText, text);
  const int32_t R = InsertHeader(h, hb, 0);
  if (R == 0) {
    // All or nothing: the text just written goes too.
    FreeTextChain(texts, text);
    return 0;
  }
  LinkParent(h, H, R, replyRef);
  LinkSequence(h, H, R);
  if (linkMail) LinkMail(h, H, R);
  h.Area().hdr.Write(R, hb);

  const int32_t number = H.I32(msghdr::kNumber);
  s.SetI32(subtype::kCount, s.I32(subtype::kCount) + 1);
  s.SetI32(subtype::kHighest, number);
  s.SetI32(subtype::kLast, number);
  if (s.I32(subtype::kFirst) == 0) s.SetI32(subtype::kFirst, number);
  s.SetI32(subtype::kLastRecord, R);
  SubtypeChanged(h);
  std::copy(hb.begin(), hb.end(), caller.begin());
  return R;
}

}  // namespace

int32_t MsgPost(Handle& h, const KzMsgBuffer& msg, HeaderSpan header, int32_t replyRef, bool makeId,
                bool linkMail, int32_t editNumber) {
  CallScope scope(h);
  if (!h.Area().hdr.IsOpen() || !AreaWritable(h)) return 0;
  if (!AcceptRecipient(h, ConstByteView(header.data(), header.size()))) return 0;
  if (editNumber != 0) return Edit(h, msg, ConstByteView(header.data(), header.size()), editNumber);
  return Post(h, msg, header, replyRef, makeId, linkMail);
}

}  // namespace lark::kz
