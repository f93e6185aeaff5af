// The text forms of custom user field values, as the User Manager's grid
// shows and takes them:
//   String   as stored; a longer text than the field holds is refused
//   Number   a decimal 32-bit integer ("-12", "+7")
//   Boolean  shown "True" or "False"; taken without regard to case as true,
//            false, t, f, yes, no, y, n, 1 or 0
//   Date     shown m/d/yyyy; taken as m/d/yy (yy below 40 is 20yy, else
//            19yy) or m/d/yyyy (the year as written), and the date must
//            exist; a year of any other number of digits is refused
//   Time     shown h:mm:ss on a 24-hour clock; taken as h:mm or h:mm:ss
//            within a day
// A blank shows as the empty text, and the empty text stores a blank.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dbe/schema.h"
#include "dbe/value.h"

namespace lark::userdb {

// The value of a field as text ("" for a blank or a type not shown here).
std::string FieldValueText(const dbe::FieldDesc& field, const dbe::Value& value);

// The value a text stores in the field; nullopt when it does not convert
// (or the field is of a type not edited as text).
std::optional<dbe::Value> FieldValueFromText(const dbe::FieldDesc& field, std::string_view text);

}  // namespace lark::userdb
