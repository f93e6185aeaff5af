// Exports on a handle's message area: opening and closing, headers, texts,
// posting, killing and trimming, members, and ChangeSub. OpenSub's three
// flags and UnpackMsg's skip flag count only when the whole value is 1;
// MsgPost's make-id and link-mail flags when the whole value is not 0.
#include "export_call.h"
#include "kz/members.h"
#include "kz/message_area.h"
#include "kz/message_text.h"
#include "kz/posting.h"

using namespace lark::kz;
using namespace lark::kz::api;

// Each flag counts only when it is exactly 1, so 2 or -1 reads as false. The call answers 1 when
// the area opened, and 0 otherwise, including for a handle outside the live set.
LARK_EXPORT int32_t OpenSub(HandleRec* hr, const uint8_t* name, int32_t headers, int32_t texts, int32_t members) {
  return HandleCall<int32_t>("OpenSub", hr, 0, [&](Handle& h) -> int32_t {
    return lark::kz::OpenSub(h, Str(name), headers == 1, texts == 1, members == 1) ? 1 : 0;
  });
}

// The result is dropped; a failure shows only in the handle's error counter.
LARK_EXPORT void CloseSub(HandleRec* hr) {
  HandleCallVoid("CloseSub", hr, [](Handle& h) { lark::kz::CloseSub(h); });
}

// A null header answers 0 without a search. The engine works on a copy, which goes back to the
// caller only after FindHeader returned, so a throw leaves the caller's header as it was.
LARK_EXPORT int32_t FindHeader(HandleRec* hr, uint8_t* header, int32_t type, int32_t key, int32_t hint) {
  return HandleCall<int32_t>("FindHeader", hr, 0, [&](Handle& h) -> int32_t {
    if (!header) return 0;
    auto buf = CopyIn<kMsgHeaderSize>(header);
    int32_t record = lark::kz::FindHeader(h, buf, type, key, hint);
    CopyOut(buf, header);
    return record;
  });
}

// Only a value of exactly 1 skips the first line. A null msg does nothing, but the call still runs
// inside the call scope.
LARK_EXPORT void UnpackMsg(HandleRec* hr, int32_t firstText, MsgBuffer* msg, int32_t skipFirstLine) {
  HandleCallVoid("UnpackMsg", hr, [&](Handle& h) {
    if (msg) lark::kz::UnpackMsg(h, firstText, *msg, skipFirstLine == 1);
  });
}

// The address buffer must hold 256 bytes: a length byte plus up to 255 characters.
LARK_EXPORT void GetIAddress(HandleRec* hr, int32_t firstText, uint8_t* address) {
  HandleCallVoid("GetIAddress", hr, [&](Handle& h) {
    if (address) PutStr(address, lark::kz::GetIAddress(h, firstText));
  });
}

// The header copy is never written back, so the caller's bytes stay unchanged whatever the search
// does to the copy.
LARK_EXPORT int32_t SearchText(HandleRec* hr, const uint8_t* header, const uint8_t* pattern) {
  return HandleCall<int32_t>("SearchText", hr, 0, [&](Handle& h) -> int32_t {
    if (!header) return 0;
    auto buf = CopyIn<kMsgHeaderSize>(header);
    return lark::kz::SearchText(h, buf, Str(pattern)) ? 1 : 0;
  });
}

LARK_EXPORT void SetLogged(HandleRec* hr, int32_t key, int32_t type) {
  HandleCallVoid("SetLogged", hr, [&](Handle& h) { lark::kz::SetLogged(h, key, type); });
}

LARK_EXPORT void ChangeSub(HandleRec* hr) {
  HandleCallVoid("ChangeSub", hr, [](Handle& h) { lark::kz::ChangeSub(h); });
}

// Unlike OpenSub's flags, makeId and linkMail count for any nonzero value. The header comes back
// holding what MsgPost wrote into the copy.
LARK_EXPORT int32_t MsgPost(HandleRec* hr, const MsgBuffer* msg, uint8_t* header, int32_t replyRef, int32_t makeId,
                            int32_t linkMail, int32_t editNumber) {
  return HandleCall<int32_t>("MsgPost", hr, 0, [&](Handle& h) -> int32_t {
    if (!msg || !header) return 0;
    auto buf = CopyIn<kMsgHeaderSize>(header);
    int32_t record = lark::kz::MsgPost(h, *msg, buf, replyRef, makeId != 0, linkMail != 0, editNumber);
    CopyOut(buf, header);
    return record;
  });
}

// 1 when the message was deleted; 0 when not (the handle's error counter
// tells a refusal from a number that names no message).
LARK_EXPORT int32_t KillMsgId(HandleRec* hr, int32_t number) {
  // Every outcome other than kKilled answers 0.
  return HandleCall<int32_t>("KillMsgId", hr, 0, [&](Handle& h) -> int32_t {
    return lark::kz::KillMsgId(h, number) == lark::kz::KillOutcome::kKilled ? 1 : 0;
  });
}

LARK_EXPORT void AutoTrim(HandleRec* hr) {
  HandleCallVoid("AutoTrim", hr, [](Handle& h) { lark::kz::AutoTrim(h); });
}

// The member record copy returns to the caller after the lookup, together with the record number
// the engine answers.
LARK_EXPORT int32_t MSearch(HandleRec* hr, const uint8_t* name, uint8_t* member) {
  return HandleCall<int32_t>("MSearch", hr, 0, [&](Handle& h) -> int32_t {
    if (!member) return 0;
    auto buf = CopyIn<kMemberRecordSize>(member);
    int32_t record = lark::kz::MSearch(h, Str(name), buf);
    CopyOut(buf, member);
    return record;
  });
}

// The same copy-in, copy-back pattern as MSearch is used here, now around adding the member.
LARK_EXPORT int32_t AddMember(HandleRec* hr, const uint8_t* name, uint8_t* member) {
  return HandleCall<int32_t>("AddMember", hr, 0, [&](Handle& h) -> int32_t {
    if (!member) return 0;
    auto buf = CopyIn<kMemberRecordSize>(member);
    int32_t record = lark::kz::AddMember(h, Str(name), buf);
    CopyOut(buf, member);
    return record;
  });
}

// A null name reads as an empty string through Str rather than being refused.
LARK_EXPORT int32_t DeleteMember(HandleRec* hr, const uint8_t* name) {
  return HandleCall<int32_t>("DeleteMember", hr, 0,
                             [&](Handle& h) -> int32_t { return lark::kz::DeleteMember(h, Str(name)) ? 1 : 0; });
}

LARK_EXPORT void UpdateHighMsg(HandleRec* hr, const uint8_t* name, int32_t number) {
  HandleCallVoid("UpdateHighMsg", hr, [&](Handle& h) { lark::kz::UpdateHighMsg(h, Str(name), number); });
}
