// The board's access rules: module "FORUMS", the conference's name (upper
// case) as the resource, on the calling thread's database session. A rule
// that is not enforced admits everyone; a conference without a rule for
// an action refuses it, so an area without rules is open to
// administrators only.
#pragma once

#include <string_view>

#include "lark/serverdata.h"

namespace lark::forums {

enum class ConfAccess : int { kRead = 0, kWrite = 1, kModerate = 2 };

// Read: READ, MODERATE or the administrator rule; write: WRITE, MODERATE or
// the administrator rule; moderate: MODERATE or the administrator rule.
bool CheckConfAccess(const SERVERDATA* sd, std::string_view conference, ConfAccess mode);

// The forums administrator rule.
bool IsBoardAdministrator(const SERVERDATA* sd);

// The connection's login name ("" without one).
std::string_view LoginName(const SERVERDATA* sd) noexcept;

// The conference MAIL (without case), which is refused until its mail
// rules are served.
bool IsMailConference(std::string_view conference) noexcept;

}  // namespace lark::forums
