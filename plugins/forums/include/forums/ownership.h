// Who owns a message through the web. A message belongs to the web user
// whose login, cut as the sender field stores it, is its sender name, and
// only when it was posted under that login: a message posted without a
// login, or under another name than the poster's login (in an anonymous
// area, or by a moderator), carries the mark KZ_MSGHDR_UNOWNED and belongs
// to no web user, whoever takes its sender's name later. Messages the board
// program wrote carry no mark: their sender is a name the board holds,
// which no visitor can register.
#pragma once

#include <string_view>

#include "forums/records.h"

namespace lark::forums {

// The login as a message's sender field stores it.
std::string_view StoredLogin(std::string_view login);

// True when the connection's `login` owns the message of header `h`.
bool IsOwner(std::string_view login, const MsgHeader& h);

// Marks a new message's header `h` as no web user's unless its sender is
// `login` (the poster's, empty without one) as the field stores it.
void MarkOwnership(MsgHeader& h, std::string_view login);

}  // namespace lark::forums
