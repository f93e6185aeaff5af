// Text chains in NAME.MSG and NAME.EDF: 256-byte text records {reference
// count, short-string piece of up to 250 characters, next record} holding
// an optional address line and the text's lines, each followed by a
// carriage return, lines continuing from one record into the next.
//
// Every walk is bounded: a piece length above 250 reads as 250; a link
// outside 1..record count ends the walk where it is, with no read and no
// I/O failure counted; a record is visited once (a looping chain is read
// once round); a line joined across records stops growing at 255
// characters; characters after the last carriage return are dropped; a walk
// stops when the I/O error counter changes.
//
// The caller holds the engine lock (see engine_lock.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kz/record_file.h"
#include "lark/kz_msg_buffer.h"

namespace lark::kz {

// The single character 0: a line that is never delivered.
inline constexpr std::string_view kPlaceholderLine{"\0", 1};
inline constexpr int32_t kFreeChainLimit = 4000;

// Writes the buffer's address (cut to 249 characters, so its carriage
// return stays in the first record; stored unpacked) and lines (packed
// when `pack`, each in a copy: the buffer is never changed) as a new chain
// under a hold of the file (cache hint 25). Answers the head record, or 0
// when nothing was written (an empty buffer, a refused hold). Links always
// name the records written; a text that cannot be written whole (a failed
// allocation or write, any I/O failure meanwhile) is freed again and the
// answer is 0: nothing is stored cut.
int32_t WriteTextChain(RecordFile& f, const KzMsgBuffer& msg, bool pack);

// Appends the chain's lines, unpacked, to the buffer while it holds fewer
// than 1000 lines; the first line (the address when there is one) is
// skipped when asked; the placeholder line is never added.
void ReadTextChain(RecordFile& f, int32_t first, KzMsgBuffer& msg, bool skipFirst);

// True when `pattern` (as given; empty never matches) occurs in a line of
// the chain, each line unpacked and upper-cased (ASCII a..z).
bool SearchTextChain(RecordFile& f, int32_t first, std::string_view pattern);

// The unpacked text of the first record up to its first carriage return
// (all of it when there is none); empty unless 1 <= first <= count. Only
// the first record is read.
std::string FirstTextLine(RecordFile& f, int32_t first);

// Frees the chain under a hold of the file (hint 15): a record with
// reference count below 2 is freed, any other has its count lowered by 1
// (and the answer becomes false). At most 4000 records; a record already
// free (255), reached through a bad link, ends the walk with nothing
// written to it and the answer false; so does a record met twice. A refused
// hold frees nothing and answers false. True only when every record of the
// chain was freed.
bool FreeTextChain(RecordFile& f, int32_t first);

}  // namespace lark::kz
