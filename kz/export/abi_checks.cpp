// Compile-time checks of the binary interface: the message buffer's layout,
// the record sizes and offsets against the engine's own, and every export's
// type against its function-pointer type.
#include <cstddef>
#include <type_traits>

#include "kz/area_format.h"
#include "kz/area_list.h"
#include "kz/dir_format.h"
#include "kz/message_area.h"
#include "kz_api.h"

namespace lark::kz {
namespace {

// The message buffer: native pointers, default alignment.
static_assert(offsetof(MsgBuffer, count) == 0);
// The address field follows count at exactly the pointer's alignment. With 8-byte pointers, count
// and its padding fill offsets 0 to 7 and address starts at 8.
static_assert(offsetof(MsgBuffer, address) == alignof(uint8_t*));
// The lines array starts right after address, with no padding between them.
static_assert(offsetof(MsgBuffer, lines) == offsetof(MsgBuffer, address) + sizeof(uint8_t*));
// lines is the last member and holds KZ_MSG_MAX_LINES pointers; nothing trails it.
static_assert(sizeof(MsgBuffer) == offsetof(MsgBuffer, lines) + KZ_MSG_MAX_LINES * sizeof(uint8_t*));
// This only binds on 64-bit builds. There, 8016 = 8 (count and padding) + 8 (address) + 8 ×
// KZ_MSG_MAX_LINES, which fixes KZ_MSG_MAX_LINES at 1000.
static_assert(sizeof(void*) != 8 || sizeof(MsgBuffer) == 8016);

// The record sizes published in kz_api.h must equal the engine's own. CopyIn and CopyOut move
// exactly the engine's size, so a caller who allocates by the published size gets the same byte
// count.
static_assert(KZ_MSGHEADER_SIZE == kMsgHeaderSize && KZ_SUBTYPE_SIZE == kSubtypeSize);
static_assert(KZ_DIRREC_SIZE == kDirRecordSize && KZ_DIRHEADER_SIZE == kDirHeaderBytes);
static_assert(KZ_LISTREC_SIZE == kListRecordSize && KZ_RAMENTRY_SIZE == kRamEntrySize);
static_assert(KZ_MEMBERREC_SIZE == kMemberRecordSize);

// The message-header field offsets that callers read must be the ones the engine writes, checked
// pair by pair.
static_assert(KZ_MSGHDR_NUMBER == msghdr::kNumber && KZ_MSGHDR_ID == msghdr::kId);
static_assert(KZ_MSGHDR_TEXT == msghdr::kText && KZ_MSGHDR_FROM == msghdr::kFrom && KZ_MSGHDR_TO == msghdr::kTo);
static_assert(KZ_MSGHDR_NAME_FIELD == msghdr::kNameField && KZ_MSGHDR_SUBJECT == msghdr::kSubject);
static_assert(KZ_MSGHDR_SUBJECT_FIELD == msghdr::kSubjectField && KZ_MSGHDR_HOUR == msghdr::kHour);
static_assert(KZ_MSGHDR_MINUTE == msghdr::kMinute && KZ_MSGHDR_DATE == msghdr::kDate);
static_assert(KZ_MSGHDR_REPLIES == msghdr::kReplies && KZ_MSGHDR_KIND == msghdr::kKind);
static_assert(KZ_MSGHDR_ATTACH == msghdr::kAttach && KZ_MSGHDR_ATTACH_FIELD == msghdr::kAttachField);
static_assert(KZ_MSGHDR_KEEP == msghdr::kKeep && KZ_MSGHDR_LOGGED == msghdr::kLogged);
static_assert(KZ_MSGHDR_PREV_NUMBER == msghdr::kPrevNumber && KZ_MSGHDR_NEXT_NUMBER == msghdr::kNextNumber);
static_assert(KZ_MSGHDR_PREV_THREAD == msghdr::kPrevThread && KZ_MSGHDR_NEXT_THREAD == msghdr::kNextThread);
static_assert(KZ_MSGHDR_ROOT == msghdr::kRoot && KZ_MSGHDR_PARENT == msghdr::kParent);
static_assert(KZ_MSGHDR_PREV_MAIL == msghdr::kPrevMail && KZ_MSGHDR_NEXT_MAIL == msghdr::kNextMail);

// The same pairing is applied to the subtype record's offsets.
static_assert(KZ_SUBTYPE_TITLE == subtype::kTitle && KZ_SUBTYPE_TITLE_FIELD == subtype::kTitleField);
static_assert(KZ_SUBTYPE_COUNT == subtype::kCount && KZ_SUBTYPE_HIGHEST == subtype::kHighest);
static_assert(KZ_SUBTYPE_FIRST == subtype::kFirst && KZ_SUBTYPE_LAST == subtype::kLast);

// Here the published names do not follow the engine's names: EXTRA1 is kExtraLine, EXTRA2 is
// kAltPath, EXTRA_FIELD is kAltPathField and SIZE128 is kSize. Only this table ties them together.
static_assert(KZ_DIRREC_NAME == dirrec::kName && KZ_DIRREC_NAME_FIELD == dirrec::kNameField);
static_assert(KZ_DIRREC_SHORT_DESC == dirrec::kShortDesc && KZ_DIRREC_SHORT_DESC_FIELD == dirrec::kShortDescField);
static_assert(KZ_DIRREC_EXTRA1 == dirrec::kExtraLine && KZ_DIRREC_EXTRA2 == dirrec::kAltPath);
static_assert(KZ_DIRREC_EXTRA_FIELD == dirrec::kAltPathField && KZ_DIRREC_SIZE128 == dirrec::kSize);
static_assert(KZ_DIRREC_DATE == dirrec::kDate && KZ_DIRREC_DOWNLOADS == dirrec::kDownloads);
static_assert(KZ_DIRREC_PASSWORD == dirrec::kPassword && KZ_DIRREC_MISSING == dirrec::kMissing);
static_assert(KZ_DIRREC_DESCRIPTION == dirrec::kDescription && KZ_DIRREC_IN_ALT_PATH == dirrec::kInAltPath);

// These pairs cover the directory header's offsets.
static_assert(KZ_DIRHDR_ROOT == dirhdr::kRoot && KZ_DIRHDR_LIST_HEAD == dirhdr::kListHead);
static_assert(KZ_DIRHDR_FILE_COUNT == dirhdr::kFileCount && KZ_DIRHDR_TITLE == dirhdr::kTitle);
static_assert(KZ_DIRHDR_FILES_PATH == dirhdr::kFilesPath && KZ_DIRHDR_FILES_PATH_FIELD == dirhdr::kFilesPathField);
static_assert(KZ_DIRHDR_DOWNLOAD_COPY == dirhdr::kDownloadCopy);

// These pairs cover the area-list record's offsets.
static_assert(KZ_LISTREC_NAME == listrec::kName && KZ_LISTREC_NAME_FIELD == listrec::kNameField);
static_assert(KZ_LISTREC_DATA_PATH == listrec::kDataPath && KZ_LISTREC_TITLE == listrec::kTitle);

// These pairs cover the member record's offsets.
static_assert(KZ_MEMBER_NAME == member::kName && KZ_MEMBER_HIGH_READ == member::kHighRead);
static_assert(KZ_MEMBER_FIRST_MAIL == member::kFirstMail && KZ_MEMBER_LAST_MAIL == member::kLastMail);
static_assert(KZ_MEMBER_LAST_MAIL_RECORD == member::kLastMailRecord);
// The search-kind selectors a caller passes must carry the engine's values.
static_assert(KZ_BY_NUMBER == kByNumber && KZ_BY_ID == kById);
// The callback type in kz_api.h must be the engine's very type, so a caller's procedure passes
// through without a cast.
static_assert(std::is_same_v<::ProgressProc, lark::kz::ProgressProc>);

}  // namespace
}  // namespace lark::kz

// Every export has the type its function-pointer type names.
#define KZ_CHECK_TYPE(name) static_assert(std::is_same_v<decltype(&::name), Kz##name##Fn>, #name)
// Each line asserts that the address of the global export has the type of its KzNameFn typedef. A
// changed parameter or return type on either side stops the build, with the export's name as the
// message.
KZ_CHECK_TYPE(TallowbrookInit);
KZ_CHECK_TYPE(TallowbrookDone);
KZ_CHECK_TYPE(HandleSize);
KZ_CHECK_TYPE(GetMemory);
KZ_CHECK_TYPE(GetHandleCount);
KZ_CHECK_TYPE(ClearMsg);
KZ_CHECK_TYPE(AddLine);
KZ_CHECK_TYPE(InsertLine);
KZ_CHECK_TYPE(DeleteLine);
KZ_CHECK_TYPE(DisposeMsg);
KZ_CHECK_TYPE(AddIAddr);
KZ_CHECK_TYPE(SubListCount);
KZ_CHECK_TYPE(GetListRAMNo);
KZ_CHECK_TYPE(GetListIndexNo);
KZ_CHECK_TYPE(GetRamIndex);
KZ_CHECK_TYPE(OpenSub);
KZ_CHECK_TYPE(CloseSub);
KZ_CHECK_TYPE(GetSubtypePtr);
KZ_CHECK_TYPE(FindHeader);
KZ_CHECK_TYPE(UnpackMsg);
KZ_CHECK_TYPE(GetIAddress);
KZ_CHECK_TYPE(SearchText);
KZ_CHECK_TYPE(SetLogged);
KZ_CHECK_TYPE(ChangeSub);
KZ_CHECK_TYPE(MsgPost);
KZ_CHECK_TYPE(KillMsgId);
KZ_CHECK_TYPE(AutoTrim);
KZ_CHECK_TYPE(SearchDescription);
KZ_CHECK_TYPE(GetDescription);
KZ_CHECK_TYPE(OpenDir);
KZ_CHECK_TYPE(CloseDir);
KZ_CHECK_TYPE(ReadDir);
KZ_CHECK_TYPE(WriteDir);
KZ_CHECK_TYPE(Dsearch);
KZ_CHECK_TYPE(FilePath);
KZ_CHECK_TYPE(OpenDirByName);
KZ_CHECK_TYPE(DirRecs);
KZ_CHECK_TYPE(DescRecs);
KZ_CHECK_TYPE(UpdateFileCount);
KZ_CHECK_TYPE(GetDirHeaderPtr);
KZ_CHECK_TYPE(ChangeDir);
KZ_CHECK_TYPE(NewFile);
KZ_CHECK_TYPE(KillFile);
KZ_CHECK_TYPE(MSearch);
KZ_CHECK_TYPE(AddMember);
KZ_CHECK_TYPE(DeleteMember);
KZ_CHECK_TYPE(UpdateHighMsg);
KZ_CHECK_TYPE(AddSubboard);
KZ_CHECK_TYPE(DeleteSubboard);
KZ_CHECK_TYPE(AddDirectory);
KZ_CHECK_TYPE(DeleteDirectory);
KZ_CHECK_TYPE(RepairSubboard);
KZ_CHECK_TYPE(RepairLibrary);
// This is the last export in the list; each export in kz_api.h needs one line here to be checked.
KZ_CHECK_TYPE(GetErrorCountPtr);
