// Fields of the engine's records, read within their bounds.
#include "forums/records.h"

#include <algorithm>

namespace lark::forums {

// Reads a length-prefixed text field: the byte at `offset` gives the length, capped at `fieldSize
// - 1` so the read stays within the field. For example, with a field size of 36 and a length byte
// of 200, 35 bytes are read. A null record or a field size below 1 gives "".
std::string ShortField(const uint8_t* record, int offset, int fieldSize) {
  if (!record || fieldSize < 1) return {};
  const int length = std::min<int>(record[offset], fieldSize - 1);
  return std::string(reinterpret_cast<const char*>(record + offset + 1), static_cast<std::size_t>(length));
}

std::string FromName(const MsgHeader& h) { return ShortField(h.data(), KZ_MSGHDR_FROM, KZ_MSGHDR_NAME_FIELD); }
std::string ToName(const MsgHeader& h) { return ShortField(h.data(), KZ_MSGHDR_TO, KZ_MSGHDR_NAME_FIELD); }
std::string Subject(const MsgHeader& h) { return ShortField(h.data(), KZ_MSGHDR_SUBJECT, KZ_MSGHDR_SUBJECT_FIELD); }
std::string AttachedFile(const MsgHeader& h) {
  return ShortField(h.data(), KZ_MSGHDR_ATTACH, KZ_MSGHDR_ATTACH_FIELD);
}

// The three consecutive bytes starting at KZ_MSGHDR_DATE fill the EngineDate in order.
kzbind::EngineDate HeaderDate(const MsgHeader& h) {
  return {h[KZ_MSGHDR_DATE], h[KZ_MSGHDR_DATE + 1], h[KZ_MSGHDR_DATE + 2]};
}

// The area counters come from the session's subtype record and are 0 when no record is loaded.
int32_t AreaCount(const kzbind::EngineSession& s) { return s.subtype ? kz_get_i32(s.subtype, KZ_SUBTYPE_COUNT) : 0; }
int32_t AreaFirst(const kzbind::EngineSession& s) { return s.subtype ? kz_get_i32(s.subtype, KZ_SUBTYPE_FIRST) : 0; }
int32_t AreaLast(const kzbind::EngineSession& s) { return s.subtype ? kz_get_i32(s.subtype, KZ_SUBTYPE_LAST) : 0; }
std::string AreaTitle(const kzbind::EngineSession& s) {
  return ShortField(s.subtype, KZ_SUBTYPE_TITLE, KZ_SUBTYPE_TITLE_FIELD);
}
// An area counts as anonymous only when a subtype record is loaded and its byte is nonzero.
bool AreaAnonymous(const kzbind::EngineSession& s) { return s.subtype && s.subtype[KZ_SUBTYPE_ANONYMOUS] != 0; }

std::string ListRecName(const ListRec& r) { return ShortField(r.data(), KZ_LISTREC_NAME, KZ_LISTREC_NAME_FIELD); }
std::string ListRecTitle(const ListRec& r) { return ShortField(r.data(), KZ_LISTREC_TITLE, KZ_LISTREC_TITLE_FIELD); }

// An entry whose record field is 0 gives "" without its name field being read.
std::string RamEntryName(const RamEntry& e) {
  if (kz_get_u16(e.data(), KZ_RAMENTRY_RECORD) == 0) return {};
  return ShortField(e.data(), KZ_RAMENTRY_NAME, KZ_RAMENTRY_NAME_FIELD);
}

}  // namespace lark::forums
