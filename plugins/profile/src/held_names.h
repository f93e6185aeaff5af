// Whether a login name may still be given to a new user through the web:
// nobody may register a name under which someone else's messages are
// stored or could be read as theirs.
#pragma once

#include <string_view>

namespace lark::profile {

// True when `login`, cut to the board's name length and compared as the
// board compares names (kzbind::SameBoardName: without case, and names that
// look alike are one), is the cut login of a user in the user tables, a name of the
// board's own user files (a user or an alias), or a name the board
// reserves. Reads only; the registration's one insert stays its only write.
bool LoginNameIsHeld(std::string_view login);

}  // namespace lark::profile
