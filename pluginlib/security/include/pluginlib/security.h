// The access and password checks every library of the server's process
// uses: access rules and users read from the user database (alias
// "Larkspire") in the calling thread's database session, which the caller
// has taken (session_pool.h). The routines keep no state; every cursor they
// open is closed before they return.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"

namespace lark::plugin {

// Whether the connection may do `action` on `resource` of `module`, by the
// rule of that exact key (callers pass upper-case text): 1 allowed, 0
// refused. Without a rule (or without the table): resultIfNoRule. The
// client address must pass the rule's IPACTION: "A" only the IPADDR
// patterns, "D" all but them (full wildcard match), "I" any; any other
// letter, blank included, refuses. A rule whose ENFORCE does not start with
// "Y" answers resultIfNotEnforced; an enforced one needs LoginName to be a
// user of the users table who is in one of the rule's GROUPS or among its
// USERS (names without case). Every nonzero result is 1.
//
// With `read`: *read tells whether the answer came from the tables as they
// stand (what was looked for found, or known to be absent) and not from a
// failure to read them.
int CheckAccess(const SERVERDATA* sd, std::string_view module, std::string_view resource, std::string_view action,
                int resultIfNoRule, int resultIfNotEnforced, bool* read = nullptr);

// 1 when the users table holds the login (exactly as given) and its stored
// hash equals the password's. A null or empty login, a null or empty
// password, the DEFAULT user, and a blank or zero stored hash give 0.
// `read` as for CheckAccess.
int VerifyPassword(const char* login, const char* password, bool* read = nullptr);

// The hash of the upper-cased text from a start value (the system passes
// kPasswordStart of userdb/password_hash.h).
std::uint32_t PasswordHash(std::string_view text, std::uint32_t start) noexcept;

// The kind of a USERS column: LOGINNAME, PASSTYPE, PASSHASH, SECGROUPS
// (names without case), any other.
enum UserField : int {
  kLoginField = 0,
  kPassTypeField = 1,
  kPassHashField = 2,
  kGroupsField = 3,
  kCustomField = 4
};
int UserFieldKind(std::string_view name) noexcept;

// Gives every USERS column a FIELDS row (ACCESS "X" when it has none) and
// deletes the rows of columns that no longer exist. Answers whether both
// tables opened; nothing is done without a session, without either table,
// or while another program holds one of them for its exclusive use.
bool SyncFieldsTable();

// Hooks called when a library is attached and detached; nothing to do.
void InitSecurity();
void ExitSecurity();

}  // namespace lark::plugin
