// The record layouts of a message area (NAME.HDR, NAME.MSG, the member
// file) and of the board's user and alias files: sizes, data starts and
// field offsets. Offsets are within the record (or within the area header
// for the subtype fields).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lark::kz {

// NAME.HDR: the area header at 12, two hash indexes, then the headers.
inline constexpr uint16_t kHdrRecordSize = 256;
inline constexpr int32_t kHdrDataStart = 8332;
inline constexpr int64_t kSubtypeOffset = 12;
inline constexpr std::size_t kSubtypeSize = 128;
inline constexpr int64_t kIndexOffset[2] = {140, 4236};
inline constexpr int32_t kBuckets = 1024;
inline constexpr std::size_t kMsgHeaderSize = 256;

// NAME.MSG and NAME.EDF: text records.
inline constexpr uint16_t kTextRecordSize = 256;
inline constexpr int32_t kTextDataStart = 140;

// Member files (NAME.WMB, NAME.MBR).
inline constexpr uint16_t kMemberRecordSize = 128;
inline constexpr int32_t kMemberDataStart = 141;
inline constexpr int32_t kMemberUserHeader = 129;

// ALIAS.KZ2 and USER.KZ2.
inline constexpr uint16_t kAliasRecordSize = 256;
inline constexpr int32_t kAliasDataStart = 268;
inline constexpr int32_t kAliasUserHeader = 256;
inline constexpr int32_t kAliasCreatedRecords = 32;
inline constexpr uint16_t kUserMinRecordSize = 69;  // the alias field ends at 69
inline constexpr std::size_t kUserKeptBytes = 256;

// The area header (`Subtype`).
namespace subtype {
inline constexpr std::size_t kWord0 = 0;
inline constexpr std::size_t kValue2 = 2;
inline constexpr std::size_t kTitle = 6;        // short string, 41 bytes
inline constexpr std::size_t kTitleField = 41;
inline constexpr std::size_t kString47 = 47;    // short string, 26 bytes
inline constexpr std::size_t kString47Field = 26;
inline constexpr std::size_t kMaximum = 73;
inline constexpr std::size_t kFlag80 = 80;
inline constexpr std::size_t kAutoTrim = 81;
inline constexpr std::size_t kPackLines = 82;
inline constexpr std::size_t kCount = 83;
inline constexpr std::size_t kHighest = 87;
inline constexpr std::size_t kFirst = 91;
inline constexpr std::size_t kLast = 95;
inline constexpr std::size_t kWord99 = 99;
inline constexpr std::size_t kWord101 = 101;
inline constexpr std::size_t kWord103 = 103;
inline constexpr std::size_t kValue108 = 108;
inline constexpr std::size_t kByte112 = 112;
inline constexpr std::size_t kMailLinks = 113;
inline constexpr std::size_t kLastRecord = 114;
}  // namespace subtype

// A message header (`MsgHeader`).
namespace msghdr {
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kNumber = 1;
inline constexpr std::size_t kId = 5;
inline constexpr std::size_t kNext[2] = {9, 13};  // next in the index-0 / index-1 chain
inline constexpr std::size_t kText = 17;
inline constexpr std::size_t kFrom = 21;          // short strings of 26 bytes
inline constexpr std::size_t kTo = 51;
inline constexpr std::size_t kNameField = 26;
inline constexpr std::size_t kSubject = 81;       // 41 bytes
inline constexpr std::size_t kSubjectField = 41;
inline constexpr std::size_t kHour = 122;
inline constexpr std::size_t kMinute = 123;
inline constexpr std::size_t kDate = 124;         // year - 1900, month, day
inline constexpr std::size_t kReplies = 131;
inline constexpr std::size_t kEditBlock = 135;    // 135..176, replaced as a block by an edit
inline constexpr std::size_t kEditBlockSize = 42;
inline constexpr std::size_t kKind = 176;
inline constexpr std::size_t kAttach = 177;       // short string, 13 bytes
inline constexpr std::size_t kAttachField = 13;
inline constexpr std::size_t kAttachKeep = 190;
inline constexpr std::size_t kKeep = 196;
inline constexpr std::size_t kLogged = 197;
inline constexpr std::size_t kPrevNumber = 198;
inline constexpr std::size_t kNextNumber = 202;
inline constexpr std::size_t kPrevThread = 206;
inline constexpr std::size_t kNextThread = 210;
inline constexpr std::size_t kRoot = 214;
inline constexpr std::size_t kLastReply = 218;
inline constexpr std::size_t kParent = 222;
inline constexpr std::size_t kPrevMail = 226;
inline constexpr std::size_t kNextMail = 230;
inline constexpr std::size_t kNextRecord = 236;
inline constexpr std::size_t kNextMailRecord = 240;
inline constexpr std::size_t kLinkBlock = 198;    // 198..243
inline constexpr std::size_t kLinkBlockSize = 46;
}  // namespace msghdr

// A text record (`TextBlock`).
namespace textblock {
inline constexpr std::size_t kRefCount = 0;
inline constexpr std::size_t kPiece = 1;          // length byte + up to 250 characters
inline constexpr std::size_t kPieceMax = 250;
inline constexpr std::size_t kNext = 252;
}  // namespace textblock

// A member record (`MemberRec`).
namespace member {
inline constexpr std::size_t kName = 17;          // short string, 26 bytes, upper case
inline constexpr std::size_t kNameField = 26;
inline constexpr std::size_t kFirstVisit = 43;
inline constexpr std::size_t kLastVisit = 46;
inline constexpr std::size_t kHighRead = 49;
inline constexpr std::size_t kFirstMail = 53;
inline constexpr std::size_t kLastMail = 57;
inline constexpr std::size_t kLastMailRecord = 61;
}  // namespace member

// USER.KZ2 and ALIAS.KZ2 records.
namespace userrec {
inline constexpr std::size_t kName = 17;          // tree key
inline constexpr std::size_t kAlias = 43;
inline constexpr std::size_t kNameField = 26;
}  // namespace userrec
namespace aliasrec {
inline constexpr std::size_t kOwner = 17;
inline constexpr std::size_t kAlias = 43;         // tree key
inline constexpr std::size_t kNameField = 26;
}  // namespace aliasrec

// Names of members, users and aliases are compared on 25 characters.
inline constexpr std::size_t kPersonNameMax = 25;

}  // namespace lark::kz
