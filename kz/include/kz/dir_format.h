// The file directory's formats: NAME.KZ2 (256-byte file records from 268,
// the 256-byte `DirHeader` at offset 12 beginning with the tree header) and
// NAME.EDF (256-byte text records from 140, the long descriptions).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lark::kz {

inline constexpr uint16_t kDirRecordSize = 256;
inline constexpr int32_t kDirDataStart = 268;
inline constexpr int64_t kDirHeaderOffset = 12;
inline constexpr std::size_t kDirHeaderBytes = 256;
// Bytes 0..11 of the `DirHeader` are the tree header (root, list head,
// number of files).
inline constexpr std::size_t kTreeHeaderBytes = 12;

inline constexpr uint16_t kDescRecordSize = 256;
inline constexpr int32_t kDescDataStart = 140;
inline constexpr int32_t kDescUserHeader = 128;

// Offsets in the `DirHeader`.
namespace dirhdr {
inline constexpr std::size_t kRoot = 0;
inline constexpr std::size_t kListHead = 4;
inline constexpr std::size_t kFileCount = 8;
inline constexpr std::size_t kByte12 = 12;      // list record byte 108, RAM entry byte
inline constexpr std::size_t kValue13 = 13;     // list record value 110, RAM entry value
inline constexpr std::size_t kTitle = 17;       // short string, 41 bytes
inline constexpr std::size_t kTitleField = 41;
inline constexpr std::size_t kFilesPath = 85;   // short string, 39 bytes
inline constexpr std::size_t kFilesPathField = 39;
inline constexpr std::size_t kByte134 = 134;
inline constexpr std::size_t kByte135 = 135;
inline constexpr std::size_t kWord136 = 136;
inline constexpr std::size_t kWord140 = 140;
inline constexpr std::size_t kByte146 = 146;
inline constexpr std::size_t kDownloadCopy = 147;  // the file-library plug-in's flag
}  // namespace dirhdr

// Offsets in a file record (`DirRec`).
namespace dirrec {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kName = 17;        // short string, 13 bytes (tree key)
inline constexpr std::size_t kNameField = 13;
inline constexpr std::size_t kNameMax = 12;
inline constexpr std::size_t kShortDesc = 30;   // short string, 41 bytes
inline constexpr std::size_t kShortDescField = 41;
inline constexpr std::size_t kExtraLine = 71;   // short string, 61 bytes
inline constexpr std::size_t kAltPath = 132;    // short string, 61 bytes
inline constexpr std::size_t kAltPathField = 61;
inline constexpr std::size_t kSize = 194;       // size div 128
inline constexpr std::size_t kDate = 204;       // year - 1900, month, day (list key)
inline constexpr std::size_t kDownloads = 207;
inline constexpr std::size_t kPassword = 211;   // 3 bytes, the plug-in's
inline constexpr std::size_t kMissing = 214;
inline constexpr std::size_t kDescription = 215;  // first NAME.EDF record, 0 = none
inline constexpr std::size_t kInAltPath = 219;
}  // namespace dirrec

}  // namespace lark::kz
