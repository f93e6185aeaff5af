// What the profile commands share: the user tables' names, a page run
// through the page-script engine, the connection's login, the form's
// values and the access letters of FIELDS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lark/serverdata.h"
#include "pluginlib/cursor.h"
#include "pluginlib/form_type.h"
#include "profile/page_context.h"
#include "profile/services.h"

namespace lark::profile {

inline constexpr std::string_view kUsersDb = "users.db";
inline constexpr std::string_view kFieldsDb = "fields.db";
inline constexpr std::string_view kUserDatabase = "Larkspire";

// Writes the template at `path` with the page's tokens into outPath.
// 1 when the engine wrote the page, else 0 (also for a path that does not
// fit the template record).
std::int32_t RunPage(SERVERDATA* sd, std::string_view path, ProfilePageContext& page, const char* outPath);

// The connection's LoginName ("" without one), and setting it (cut to the
// server's buffer).
std::string_view LoginOf(const SERVERDATA* sd);
void SetLogin(SERVERDATA* sd, std::string_view name);

// The first field of that name: its value as a text (up to a NUL byte),
// or all its bytes; "" when the form has no such field.
std::string_view FormText(const plugin::FormType& form, std::string_view name);
std::string_view FormBytes(const plugin::FormType& form, std::string_view name);

// Puts a form value into field `name` of the record buffer of `users`,
// converted by the field's type. kInvalidValue when the field cannot hold
// it: the conversion refuses it (a date that does not exist, 2/30/1990),
// or a date's text holds anything but digits, "/" and "-" (which the
// conversion would read as some other date); any other failure (USERS
// has no such field) is the put's status.
dbe::Status PutFormValue(plugin::Cursor& users, std::string_view name, std::string_view value);

// Whether FIELDS has a row for exactly `name` whose ACCESS letter is one
// of `letters`.
bool FieldAccessIs(plugin::Cursor& fields, std::string_view name, std::string_view letters);

}  // namespace lark::profile
