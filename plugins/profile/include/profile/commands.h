// The profile commands: show the own record, list the users, list the
// realm's entries (who), update the own record (post), register a user
// (new) and change a password. Each runs on a thread that holds a database
// session slot and writes its page into outPath through the page-script
// engine, from a template of the folder "profile/".
//
// Results: 0 not found (404), 1 page written, 401 login needed, 502 the
// user tables cannot be used (a table that does not open, a record another
// program keeps locked, a write the engine refuses); who answers 200 or
// 404 itself. A page the engine does not write gives 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"
#include "pluginlib/form_type.h"
#include "profile/services.h"

namespace lark::profile {

inline constexpr std::int32_t kLoginNeeded = 401;
inline constexpr std::int32_t kNoDatabase = 502;

// The codes the error page shows through $ERROR.
inline constexpr std::string_view kNotFound = "NOT_FOUND";
inline constexpr std::string_view kPasswordError = "PASSWORD";
inline constexpr std::string_view kMissing = "MISSING";
inline constexpr std::string_view kDuplicate = "DUPLICATE";
// A value a custom field cannot hold (new, post); nothing is stored.
inline constexpr std::string_view kBadValue = "VALUE";

// Upper-cases LoginName, takes the form's path when `path` is empty,
// answers 1 at once for an empty output path, parses the request and runs
// its command; 0 for no command. `form` is the request's posted form, or
// null.
std::int32_t RunProfileCommand(SERVERDATA* sd, std::string_view path, const char* outPath,
                               const plugin::FormType* form, const ProfileServices& services);

// "profile/error.htm" with `code` as $ERROR (no cursor). 1 when written.
std::int32_t ProfileErrorPage(SERVERDATA* sd, std::string_view code, const char* outPath,
                              const ProfileServices& services);

// The record of LoginName (upper-cased) through the template (default
// show.htm); NOT_FOUND when it is no user; 401 for no login.
std::int32_t ShowProfile(SERVERDATA* sd, std::string_view templateName, const char* outPath,
                         const ProfileServices& services);

// The users from the start: after the form's LOGINNAME when it is a user,
// else at the first one at or after it (then the form's ALT, when given,
// is the template), `pageSize` rows (the form's RANGE with a form);
// `startName` positions at the first user at or after it. NOT_FOUND when
// no user is at or after a name. No login needed.
std::int32_t ListUsers(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                       const char* outPath, std::string_view startName, std::int32_t pageSize,
                       const ProfileServices& services);

// The entries of the connection's realm, counted as known (with a login)
// or anonymous; 200 when the page was written, else 404.
std::int32_t ListConnections(SERVERDATA* sd, std::string_view templateName, const char* outPath,
                             const ProfileServices& services);

// Puts each form field that FIELDS marks "W" and that is a custom field
// into LoginName's record, with conversion, posts it when any was put and
// unlocks it in every case, then shows the record. A value its field
// cannot hold (PutFormValue) stores nothing of the form and gives the
// VALUE page. 0 without a form or with an overflowed one; 401 when
// LoginName is no user; 502 while the record stays locked.
std::int32_t UpdateProfile(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                           const char* outPath, const ProfileServices& services);

// A new user from the form, DEFAULT's row the starting content: the first
// occurrence of each field that FIELDS marks "I" or "W"; a valid LOGINNAME
// (upper-cased, not DEFAULT) and a password of 1 to 79 characters whose
// hash is not 0 are needed (else MISSING), PASSHASH and VERIFY must agree
// without case (else PASSWORD); custom fields are put with conversion (a
// value its field cannot hold gives VALUE, and nobody is registered),
// PASSTYPE becomes 1, SECGROUPS stays DEFAULT's. An existing name gives
// DUPLICATE; any other refused insert 502. Then the request runs as the
// new user and shows the record. 1 in every case but 502.
std::int32_t RegisterUser(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                          const char* outPath, const ProfileServices& services);

// The password of SentName (as sent, whether or not the server accepted
// it): OLDPASSWORD must match the stored hash (neither blank nor 0), VERIFY
// the new PASSHASH (1 to 79 characters, hash not 0); DEFAULT is refused.
// Then the request runs as SentName and shows the record; otherwise the
// PASSWORD page. 0 without a form or for a name that is no user; 502 while
// the record stays locked.
std::int32_t ChangeOwnPassword(SERVERDATA* sd, const plugin::FormType* form, std::string_view templateName,
                               const char* outPath, const ProfileServices& services);

}  // namespace lark::profile
