// Posting, editing, killing and trimming the messages of a handle's open
// area, keeping the four kinds of links (sequence, thread order, member
// mail, hash indexes) consistent for the board's nodes that share the
// files. Each function runs inside a call scope of its own.
//
// Every step that changes a partner header reads it again (through the
// area hold's cache) after the previous step's write, so a header that
// plays two roles in one call is never written back from an older copy.
//
// The writes reach the files in an order a crash (kill -9, or a power loss
// with syncing on) can be recovered from: records are taken off a free
// chain in the file before they are written in use and marked free in the
// file before a chain names them (record_file.h); a text is in the file
// before a header names it; a header is in the file before an index names
// it and is indexed before a partner links to it; a killed header leaves
// the indexes, then reads as free, before its text is freed. So a crash
// leaves every message of an answered call readable, no free chain holding
// a record in use and no text under two headers; what it can leave (records
// off every chain, the links and counters of the one message in flight) is
// what RepairSubboard mends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kz/message_area.h"
#include "lark/kz_msg_buffer.h"

namespace lark::kz {

// Attachment paths longer than this are neither cut nor deleted.
inline constexpr std::size_t kAttachPathMax = 57;

// Posts `msg` with `header` into the open area, or edits message
// `editNumber` when it is not 0.
//
// In "MAIL" the recipient (to, first 25 characters, case-sensitive) is
// looked up as a user, then as an alias: a user, or an alias whose owner is
// a user, makes that user a member when missing (today's dates); any other
// recipient is refused unless the kind (byte 176) is 4.
//
// Posting: under the area hold and the lock of NAME.MSG the header gets
// number highest + 1, an id from its date and time when `makeId`, reply
// count 0 and every link 0 (bytes 198 to 243), whatever the buffer held;
// the text is written (packed when the area packs lines); the header enters
// both indexes at a new record (a colliding number is raised while at most
// count + 10, a colliding id lowered); it is linked to its parent
// (`replyRef` > 0 an id, < 0 minus a number, 0 none) in thread order, to
// the end of the sequence and, when `linkMail`, to its member's mail chain;
// the area's counters follow. All or nothing: when the text or the
// insertion fails nothing is left behind and the answer is 0. On success
// `header` holds the header as stored and the answer is its record.
//
// Editing: the message's new text is written before its old text is
// freed; from, to, subject and bytes 135 to 176 are copied from `header`;
// number, id, date, reply count and links stay; `header` is not changed.
// 0 when the number is unknown or no new text was written.
int32_t MsgPost(Handle& h, const KzMsgBuffer& msg, HeaderSpan header, int32_t replyRef, bool makeId,
                bool linkMail, int32_t editNumber);

// Deletes message `number` with all its links: re-roots the thread when it
// was a root, mends its parent's reply count and last reply, orphans the
// replies that follow it directly, unlinks it from the sequence, the mail
// chain and thread order, updates the counters and its member's first and
// last mail, removes it from both indexes and frees its text. The attached
// file is deleted when every text record was freed, byte 190 is 0, the
// name is a plain file name and the attachment folder plus the name is at
// most 57 characters. An unknown number, or a refused area hold, changes
// nothing; a refusal later in the kill leaves what was done standing.
// The answer says what happened: the message and its text are gone
// (kKilled), there was no such message (kNotFound), or the kill did not
// finish (kRefused): the area could not be held or written, or the message
// could not leave its indexes or its record (then its text stays). A
// refusal by the files is counted as an I/O failure of the call.
enum class KillOutcome { kKilled, kNotFound, kRefused };
KillOutcome KillMsgId(Handle& h, int32_t number);

// While the area's auto-trim byte is set and its count exceeds its
// maximum: kills the oldest message that is not kept (the walk passes
// messages whose keep byte is 1). Stops when the walk meets a message that
// cannot be found, a keep byte other than 0 or 1, the end of the sequence,
// a number twice or more than count + 1 messages, and when a kill does not
// lower the count or the I/O error counter changes.
void AutoTrim(Handle& h);

// The host path of the attachment `name` in the configuration's attachment
// folder, or nullopt when it may not be deleted: the name is empty or not
// a plain file name, the folder plus the name exceeds 57 characters, or the
// path cannot be translated.
std::optional<std::string> AttachmentHostPath(std::string_view name);

}  // namespace lark::kz
