// Conversions between field values and their texts, by field type, as the
// cursors put and read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbe/dbe.h"

namespace lark::plugin::convert {

// The decimal value of a text's leading number (blanks, a sign, digits),
// 0 when there is none; saturated far outside every field's range.
std::int64_t DecimalValue(std::string_view text) noexcept;

// A date from "m/d/y" (also "-"; missing parts 1/1/1996; a year below 40
// is 20xx, then below 200 is 19xx) or from a bare day number.
dbe::Status TextToDate(std::string_view text, dbe::Date* out) noexcept;
// A time from "h:m:s" (missing parts 0).
dbe::Status TextToTime(std::string_view text, dbe::Time* out) noexcept;

// The value a text puts into a field of that descriptor, converted by type.
dbe::Status TextToValue(const dbe::FieldDesc& field, std::string_view text, dbe::Value* out);
// The text of a value read from a field of that descriptor.
std::string ValueToText(const dbe::FieldDesc& field, const dbe::Value& value);

}  // namespace lark::plugin::convert
