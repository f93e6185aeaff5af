// "$LIST": the next item of a message list (mode 1) or of the conference
// list (mode 2), and the search test of a message.
//
// A message list starts at the context's position, stepping by number over
// missing messages (with "thread", also over replies) within the area's
// first..last range; later items follow the header links (202 forward,
// 198 backward). Every call counts one item; the list ends at the page
// size, when the connection is aborted, when the engine's error count
// changes, and at a message it met before (a damaged chain ends the list).
// In mail mode the links are the mail chain's (230 forward, 226 backward)
// and only the reader's own mail is listed.
//
// The conference list reads its words from the argument on its first call
// (up to 32 words of up to 8 characters). A word with "*" or "?" is matched
// against the area names from the position on and keeps its position while
// it matched before the last area; an exact word is looked up. After a word
// the position becomes 0 after a match and 1 without one. Every area must
// pass the reader's READ check.
#pragma once

#include <string>
#include <string_view>

#include "forums/page_context.h"
#include "lark/serverdata.h"

namespace lark::forums {

// True when the search key is empty or found (without case) in the
// recipient, the sender, the subject, the attached file name or, for kinds
// 3 and 4, the Internet address; failing that, with the search-text flag,
// when the engine finds the upper-case key in the message's text.
bool MatchMessage(MsgPageContext& ctx, const MsgHeader& h);

// "1" when the list has a next item (it becomes current), else "".
std::string NextListItem(MsgPageContext& ctx, const SERVERDATA* sd, std::string_view args);

}  // namespace lark::forums
