// Killing a message with all its links, and deleting its attached file.
#include <unistd.h>

#include <array>
#include <unordered_set>

#include "header_partner.h"
#include "kz/area_marker.h"
#include "kz/call_scope.h"
#include "kz/dos_path.h"
#include "kz/io_state.h"
#include "kz/members.h"
#include "kz/posting.h"
#include "kz/shared_state.h"
#include "kz/text_chain.h"
#include "kz/users.h"
#include "lark/file_name_rule.h"

namespace lark::kz {
namespace {

using HeaderBytes = std::array<uint8_t, kMsgHeaderSize>;

// Walks thread order from `first` (an id), handing each message reached to
// `visit` (which answers false to stop; it writes what it changed). Stops
// at a message met before, at an unknown id, after as many steps as the
// file has records and when the I/O error counter changes.
template <typename Visit>
void WalkThread(Handle& h, int32_t first, int32_t self, int32_t selfNumber, Visit visit) {
  std::unordered_set<int32_t> visited{selfNumber};
  const int32_t start = IoErrorCount();
  const int32_t limit = h.Area().hdr.RecordCount();
  int32_t next = first;
  for (int32_t steps = 0; next != 0 && steps < limit && IoErrorCount() == start; ++steps) {
    Partner m = FindPartner(h, kById, next, 0, self);
    if (!m || !visited.insert(m.Number()).second) return;
    if (!visit(m)) return;
    next = m.I32(msghdr::kNextThread);
  }
}

// Step 9: the member's first and last mail.
void UnlinkMember(Handle& h, ConstByteView K, int32_t number) {
  RecordFile& members = h.Area().mbr;
  if (!members.IsOpen()) return;
  LockGuard lock(members);
  if (!lock) return;
  const std::string to(K.PStr(msghdr::kTo, msghdr::kNameField));
  MemberBytes mb;
  int32_t m = FindMember(members, to, mb);
  if (m == 0 && (h.Subtype().U8(subtype::kMailLinks) != 0 || h.AreaName() == "MAIL")) {
    UserLookup alias = Shared().Users().Lookup(to, LookupMode::kAliases);
    if (alias.kind == kFoundAlias && !alias.AliasOwner().empty()) m = FindMember(members, alias.AliasOwner(), mb);
  }
  if (m == 0) return;
  ByteView M(mb);
  bool changed = false;
  if (M.I32(member::kFirstMail) == number) {
    M.SetI32(member::kFirstMail, K.I32(msghdr::kNextMail));
    if (K.I32(msghdr::kNextMail) == 0) {
      M.SetI32(member::kLastMail, 0);
      M.SetI32(member::kLastMailRecord, 0);
    }
    changed = true;
  }
  if (M.I32(member::kLastMail) == number) {
    M.SetI32(member::kLastMail, K.I32(msghdr::kPrevMail));
    M.SetI32(member::kLastMailRecord, 0);
    if (K.I32(msghdr::kPrevMail) == 0) M.SetI32(member::kFirstMail, 0);
    changed = true;
  }
  if (changed) members.Write(m, mb);
}

// Sets field `set` of the header found by (type, key) to `value`, and
// `set2` to `value2` when given.
void Relink(Handle& h, int32_t self, int32_t type, int32_t key, int32_t hint, std::size_t set, int32_t value,
            std::size_t set2 = 0, int32_t value2 = 0) {
  Partner p = FindPartner(h, type, key, hint, self);
  if (!p) return;
  p.Set(set, value);
  if (set2 != 0) p.Set(set2, value2);
  WritePartner(h, p);
}

void DeleteAttachment(std::string_view name) {
  if (auto path = AttachmentHostPath(name)) ::unlink(path->c_str());
}

}  // namespace

std::optional<std::string> AttachmentHostPath(std::string_view name) {
  if (name.empty() || !IsPlainFileName(name)) return std::nullopt;
  SharedState& st = Shared();
  const std::string folder = st.Config().AttachDir();
  // Without an attachment folder there is nothing to delete: the name alone
  // would name a file of the board folder.
  if (folder.empty()) return std::nullopt;
  const std::string full = folder + std::string(name);
  if (full.size() > kAttachPathMax) return std::nullopt;
  auto host = st.Config().DataToHost(full);
  if (!host) return std::nullopt;
  return ResolveExisting(*host);
}

KillOutcome KillMsgId(Handle& h, int32_t number) {
  CallScope scope(h);
  if (!h.Area().hdr.IsOpen()) {
    RecordIoFailure(kErrNotOpen);
    return KillOutcome::kRefused;
  }
  if (!AreaWritable(h)) return KillOutcome::kRefused;
  AreaHold hold(h);
  if (!hold || !NoWriterDiedMeanwhile(h)) return KillOutcome::kRefused;
  HeaderBytes kb;
  const int32_t kr = FindHeader(h, kb, kByNumber, number, 0);
  if (kr == 0) return KillOutcome::kNotFound;
  const ConstByteView K(kb);
  const int32_t kid = K.I32(msghdr::kId);

  if (kid == K.I32(msghdr::kRoot)) {
    // 2. The next message in thread order roots the rest of the thread.
    int32_t newRoot = 0;
    WalkThread(h, K.I32(msghdr::kNextThread), kr, number, [&](Partner& m) {
      if (newRoot == 0) newRoot = m.Id();
      m.Set(msghdr::kRoot, newRoot);
      if (m.I32(msghdr::kParent) == kid) m.Set(msghdr::kParent, 0);
      WritePartner(h, m);
      return true;
    });
  } else {
    // 3. The parent's reply count and last reply.
    if (Partner P = FindPartner(h, kById, K.I32(msghdr::kParent), 0, kr)) {
      if (P.I32(msghdr::kReplies) > 0) P.Set(msghdr::kReplies, P.I32(msghdr::kReplies) - 1);
      if (P.I32(msghdr::kLastReply) == kid) {
        Partner before = FindPartner(h, kById, K.I32(msghdr::kPrevThread), 0, kr);
        P.Set(msghdr::kLastReply, before ? before.Id() : P.Id());
      }
      WritePartner(h, P);
    }
    // 4. The replies that follow it directly lose their parent.
    if (K.I32(msghdr::kLastReply) != kid && K.I32(msghdr::kNextThread) != 0) {
      WalkThread(h, K.I32(msghdr::kNextThread), kr, number, [&](Partner& m) {
        if (m.I32(msghdr::kParent) != kid) return false;
        m.Set(msghdr::kParent, 0);
        WritePartner(h, m);
        return true;
      });
    }
  }
  // 5. The sequence.
  Relink(h, kr, kByNumber, K.I32(msghdr::kPrevNumber), 0, msghdr::kNextNumber, K.I32(msghdr::kNextNumber),
         msghdr::kNextRecord, K.I32(msghdr::kNextRecord));
  Relink(h, kr, kByNumber, K.I32(msghdr::kNextNumber), K.I32(msghdr::kNextRecord), msghdr::kPrevNumber,
         K.I32(msghdr::kPrevNumber));
  // 6. The member's mail chain.
  Relink(h, kr, kByNumber, K.I32(msghdr::kPrevMail), 0, msghdr::kNextMail, K.I32(msghdr::kNextMail),
         msghdr::kNextMailRecord, K.I32(msghdr::kNextMailRecord));
  Relink(h, kr, kByNumber, K.I32(msghdr::kNextMail), K.I32(msghdr::kNextMailRecord), msghdr::kPrevMail,
         K.I32(msghdr::kPrevMail));
  // 7. Thread order.
  Relink(h, kr, kById, K.I32(msghdr::kPrevThread), 0, msghdr::kNextThread, K.I32(msghdr::kNextThread));
  Relink(h, kr, kById, K.I32(msghdr::kNextThread), 0, msghdr::kPrevThread, K.I32(msghdr::kPrevThread));
  // 8. The area's counters.
  ByteView s = h.Subtype();
  if (s.I32(subtype::kCount) > 0) s.SetI32(subtype::kCount, s.I32(subtype::kCount) - 1);
  if (s.I32(subtype::kFirst) == number) s.SetI32(subtype::kFirst, K.I32(msghdr::kNextNumber));
  if (s.I32(subtype::kLast) == number) {
    s.SetI32(subtype::kLast, K.I32(msghdr::kPrevNumber));
    s.SetI32(subtype::kLastRecord, 0);
  }
  SubtypeChanged(h);
  // 9. The member's first and last mail.
  UnlinkMember(h, K, number);
  // 10. The indexes. A header that cannot leave them keeps its text.
  const int32_t ioStart = IoErrorCount();
  if (!RemoveHeader(h, kr, number, kid)) {
    // A chain that could not be walked is damage: the call counts it.
    if (IoErrorCount() == ioStart) RecordIoFailure(kErrBadRecord);
    return KillOutcome::kRefused;
  }
  // 11. The text, and the attached file when the text is gone.
  if (FreeTextChain(h.Area().msg, K.I32(msghdr::kText)) && K.U8(msghdr::kAttachKeep) == 0)
    DeleteAttachment(K.PStr(msghdr::kAttach, msghdr::kAttachField));
  return KillOutcome::kKilled;
}

}  // namespace lark::kz
