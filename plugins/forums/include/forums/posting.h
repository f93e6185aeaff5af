// Posting from the board's forms: a message (new, reply, edit, with an
// Internet sender or recipients), several messages from one text
// (multipost), and deleting a message. Results are plug-in results: 1 done,
// 401 refused, 404 nothing posted, 503 nothing posted because the engine's
// files failed (an area being repaired, or left damaged by a crash and
// refused until it is repaired) or the area had no free message id left
// this minute, 500 stored while a write of the engine's files (or its flush
// to disk) failed: the change stays, and one line is logged
// (kzbind/stored_change.h). Nothing is stored cut: a form that overflowed, a message
// whose lines do not all fit the engine's buffer, or an address or address
// list longer than its field posts nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forums/pages.h"

namespace lark::forums {

// Line width of WRAP: 1 to 80 as given, anything else 77. Texts are
// wrapped at width + 1.
int PostWidth(std::string_view wrap) noexcept;

// The text of a single-line field: at most `max` characters, every byte
// below 32 a blank.
std::string SingleLine(std::string_view text, std::size_t max);

// The first address of a "," separated list; the list loses it, the ","
// and the blanks after it. An empty list gives "".
std::string NextAddress(std::string& list);

// The form's message to the area CONF (reply reference from the path:
// above 0 an id, below 0 minus a number). `area` receives the conference
// that was opened, `stored` the number of the message stored (the edited
// one, or the last copy), 0 when none was. In MAIL the recipient is
// upper-cased, a reference to a mail neither to nor from the poster is
// dropped, and every copy a poster with a mail name sent is logged
// (kzbind/export_email.h). A post to several Internet recipients (one copy
// each) checks the whole list first: an entry that is empty or does not
// fit refuses the post; a copy that fails takes back the copies stored
// before it (500 when one of them cannot be taken back).
int32_t PostFromForm(MsgRequest& r, int32_t replyRef, std::string& area, int32_t& stored);

// The messages of the form's TEXT, each under a line naming a conference
// (not MAIL) and a subject line: 1 when one was posted, else 404; 500 when
// one was stored while a write failed.
int32_t MultiPost(MsgRequest& r);

// Deletes message `number` of `area`; `next` receives the message to show
// after it. 1 deleted (as the engine's kill answered), 401 refused or no
// such message, 503 not deleted because the engine's files refused (the
// area is being repaired or awaits a repair, or a file failed), 500
// deleted while a write failed.
int32_t DeleteMessage(MsgRequest& r, std::string_view area, int32_t number, int32_t& next);

}  // namespace lark::forums
