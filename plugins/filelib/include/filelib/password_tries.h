// Wrong download passwords per client address, under the rule of the
// server's own Basic check: after 5 wrong passwords from one address within
// 60 seconds, a password from it is refused without a check until 60
// seconds after its last failure. One table for the plug-in, safe to use
// from every request thread.
#pragma once

#include "lark/serverdata.h"

namespace lark::filelib {

// False while the connection's address may not have a password checked.
bool PasswordMayBeChecked(const SERVERDATA* sd);

// Records a wrong password from the connection's address.
void PasswordFailed(const SERVERDATA* sd);

}  // namespace lark::filelib
