// Texts of the board's tokens: message lines without their colour codes,
// and the reply subject.
#pragma once

#include <string>
#include <string_view>

namespace lark::forums {

// The line without every backslash followed by "%" and one more
// character, and every backslash followed by one of the 21 colour codes
// (BK BL GR CY RD MG BR GY DG LB LG LC LR LM YE WH IV NO BI SB FD, without
// case). A backslash before anything else stays.
std::string StripColourCodes(std::string_view line);

// The subject of a reply: "Re: " in front unless the subject already
// holds "Re: " (without case).
std::string ReplySubject(std::string_view subject);

// True when `text` begins with `word` (without case).
bool StartsWithWord(std::string_view text, std::string_view word) noexcept;

}  // namespace lark::forums
