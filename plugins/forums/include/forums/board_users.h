// The board's look-ups in the user tables (alias "Larkspire") on the
// calling thread's database session: a user's mail identity, and whether a
// typed sender name belongs to a registered user other than the poster.
// Names are looked up by key or compared field by field; no filter or SQL
// text is ever built from them. Every cursor is closed before return.
#pragma once

#include <string>
#include <string_view>

#include "kzbind/board_names.h"

namespace lark::forums {

// Longest user name the board compares (the engine's name fields).
using kzbind::kBoardNameMax;

// A user's private-mail names. Only the operator sets them: a field that
// USERS lacks, or that FIELDS lets users set themselves ("I" or "W"),
// counts as empty.
struct MailIdentity {
  bool user = false;  // the login is a row of USERS
  std::string name;   // MAIL_NAME
  std::string alias;  // MAIL_ALIAS
};

MailIdentity LookUpMailIdentity(std::string_view login);

// True when `name` is, as kzbind::SameBoardName compares (every character
// that shows nothing removed, cut to the board's length, without case and
// by look), the LOGINNAME of a user other
// than `login` as the board stores it, or the mail name or alias (as
// LookUpMailIdentity counts them) of such a user. An empty name names
// nobody.
bool NamesOtherUser(std::string_view name, std::string_view login);

// True when `name` is one the board holds for itself or for someone other
// than `login`: a name of its user files or a reserved one (as
// kzbind::SameBoardName compares).
bool NamesBoardUser(std::string_view name, std::string_view login);

}  // namespace lark::forums
