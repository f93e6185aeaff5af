// A file's record of a directory (DirRec, KZ_DIRREC_SIZE bytes) and the
// fields the file library reads and writes, by their KZ_* offsets.
//
// Bytes 132 to 192 are the second extra description line only while byte
// 219 is 0; when it is 1 they hold the file's alternate folder, which is
// never shown or searched as a description (nor is any other value of the
// byte taken for a description).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/file_password.h"
#include "kz_api.h"
#include "kzbind/engine_date.h"

namespace lark::filelib {

using DirRecord = std::array<uint8_t, KZ_DIRREC_SIZE>;

// The name tree's links of a record (record numbers, 0 for none).
inline constexpr int kTreeLeft = 1;
inline constexpr int kTreeRight = 5;
inline constexpr uint8_t kFreeRecord = 255;
// The extra lines' short-string fields (60 characters).
inline constexpr std::size_t kExtraLineMax = KZ_DIRREC_EXTRA_FIELD - 1;
inline constexpr std::size_t kShortDescMax = KZ_DIRREC_SHORT_DESC_FIELD - 1;

// The short string at `offset` of a field of `field` bytes (length byte
// included): never more than the field holds.
std::string ShortField(const uint8_t* rec, std::size_t offset, std::size_t field);
// Stores `text` (its first field - 1 characters) and zeroes the rest.
void SetShortField(uint8_t* rec, std::size_t offset, std::size_t field, std::string_view text);

inline std::string FileName(const DirRecord& r) { return ShortField(r.data(), KZ_DIRREC_NAME, KZ_DIRREC_NAME_FIELD); }
inline std::string ShortDescription(const DirRecord& r) {
  return ShortField(r.data(), KZ_DIRREC_SHORT_DESC, KZ_DIRREC_SHORT_DESC_FIELD);
}
inline bool InAlternatePath(const DirRecord& r) { return r[KZ_DIRREC_IN_ALT_PATH] == 1; }
// Extra description line 0 or 1; line 1 is empty unless byte 219 is 0
// (the bytes hold an alternate folder).
std::string ExtraLine(const DirRecord& r, int line);
inline bool IsFree(const DirRecord& r) { return r[KZ_DIRREC_STATUS] == kFreeRecord; }
inline int32_t SizeUnits(const DirRecord& r) { return kz_get_i32(r.data(), KZ_DIRREC_SIZE128); }
inline int32_t Downloads(const DirRecord& r) { return kz_get_i32(r.data(), KZ_DIRREC_DOWNLOADS); }
inline int32_t DescriptionHead(const DirRecord& r) { return kz_get_i32(r.data(), KZ_DIRREC_DESCRIPTION); }
inline int32_t NextByDate(const DirRecord& r) { return kz_get_i32(r.data(), KZ_DIRREC_NEXT_BY_DATE); }
inline kzbind::EngineDate FileDate(const DirRecord& r) {
  return {r[KZ_DIRREC_DATE], r[KZ_DIRREC_DATE + 1], r[KZ_DIRREC_DATE + 2]};
}
inline FilePassword StoredPassword(const DirRecord& r) {
  return {r[KZ_DIRREC_PASSWORD], r[KZ_DIRREC_PASSWORD + 1], r[KZ_DIRREC_PASSWORD + 2]};
}
inline void SetPassword(DirRecord& r, const FilePassword& p) {
  for (std::size_t i = 0; i < p.size(); ++i) r[KZ_DIRREC_PASSWORD + i] = p[i];
}

}  // namespace lark::filelib
