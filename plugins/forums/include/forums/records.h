// The fields of the engine's records that the board's pages read: message
// headers, the open area's header (Subtype), list records and members.
// Short strings are read within their field, whatever their length byte
// says, so a damaged record never reads past its field.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kz_api.h"
#include "kzbind/engine_date.h"
#include "kzbind/engine_session.h"

namespace lark::forums {

using MsgHeader = std::array<uint8_t, KZ_MSGHEADER_SIZE>;
using MemberRec = std::array<uint8_t, KZ_MEMBERREC_SIZE>;
using ListRec = std::array<uint8_t, KZ_LISTREC_SIZE>;
using RamEntry = std::array<uint8_t, KZ_RAMENTRY_SIZE>;

// The text of the short string at `offset` of a field of `fieldSize` bytes
// (its length byte included).
std::string ShortField(const uint8_t* record, int offset, int fieldSize);

inline int32_t I32(const MsgHeader& h, int offset) { return kz_get_i32(h.data(), offset); }
inline int32_t Number(const MsgHeader& h) { return I32(h, KZ_MSGHDR_NUMBER); }
inline int32_t Id(const MsgHeader& h) { return I32(h, KZ_MSGHDR_ID); }
inline uint8_t Kind(const MsgHeader& h) { return h[KZ_MSGHDR_KIND]; }
// True for kinds 3 and 4, whose text starts with the Internet address.
inline bool HasAddressLine(const MsgHeader& h) {
  return Kind(h) == KZ_MSGKIND_SENDER_ADDRESS || Kind(h) == KZ_MSGKIND_INTERNET_RECIPIENT;
}
// A thread root: its root id is its own id.
inline bool IsRoot(const MsgHeader& h) { return I32(h, KZ_MSGHDR_ROOT) == Id(h); }
std::string FromName(const MsgHeader& h);
std::string ToName(const MsgHeader& h);
std::string Subject(const MsgHeader& h);
std::string AttachedFile(const MsgHeader& h);
kzbind::EngineDate HeaderDate(const MsgHeader& h);

// The open area's header as the session holds it; 0 or empty without one.
int32_t AreaCount(const kzbind::EngineSession& s);
int32_t AreaFirst(const kzbind::EngineSession& s);
int32_t AreaLast(const kzbind::EngineSession& s);
std::string AreaTitle(const kzbind::EngineSession& s);
bool AreaAnonymous(const kzbind::EngineSession& s);

std::string ListRecName(const ListRec& r);
std::string ListRecTitle(const ListRec& r);
// The name of a RAM entry, empty for an entry taken out of the list.
std::string RamEntryName(const RamEntry& e);

inline int32_t HighRead(const MemberRec& m) { return kz_get_i32(m.data(), KZ_MEMBER_HIGH_READ); }

}  // namespace lark::forums
