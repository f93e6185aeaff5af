// Members of a message area: one record per user who has read or received
// messages in it (name, first and last visit, highest message read, the
// ends of the member's mail chain), in a name tree of the member file.
// Names are upper-cased (ASCII) and cut to 25 characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kz/area_format.h"
#include "kz/handle.h"
#include "kz/record_file.h"

namespace lark::kz {

using MemberSpan = std::span<uint8_t, kMemberRecordSize>;

// The member record number of `name` (the record copied into `out`), or 0;
// 0 also when the member file is not open.
int32_t MSearch(Handle& h, std::string_view name, MemberSpan out);
// A new member (zeros, the name, first and last visit today) inserted into
// the tree at a newly allocated record; the record, or 0 when the name is a
// member already or the member file is not open. `out` receives the record
// built.
int32_t AddMember(Handle& h, std::string_view name, MemberSpan out);
// Removes the member from the tree and frees its record: true, or false
// when it is not a member.
bool DeleteMember(Handle& h, std::string_view name);
// Under the member file's lock: finds the member (adding it when missing)
// and raises its highest message read to `number` when that is higher. An
// empty name, a closed file or a refused lock do nothing.
void UpdateHighMsg(Handle& h, std::string_view name, int32_t number);

// --- for posting and killing (caller's scope) --------------------------------

// The tree key of a name: its first 25 characters, upper-cased.
std::string MemberKey(std::string_view name);
int32_t FindMember(RecordFile& members, std::string_view name, MemberSpan out);
int32_t InsertMember(RecordFile& members, std::string_view name, MemberSpan out);

}  // namespace lark::kz
