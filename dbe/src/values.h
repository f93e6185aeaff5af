// Values between the engine's calls and the storage: checking a value
// against a field, binding it, and reading it back from a result row.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "bound.h"
#include "dbe/schema.h"
#include "dbe/value.h"
#include "errors.h"

namespace dbe::detail {

inline constexpr std::int64_t kMsPerDay = 86400000;
// Day numbers of 1 January 1 and 31 December 9999.
inline constexpr std::int32_t kFirstDay = 1721426;
inline constexpr std::int32_t kLastDay = 5373484;

std::int32_t DayNumber(int year, int month, int day);
void FromDayNumber(std::int32_t n, int* year, int* month, int* day);
bool ValidDayNumber(std::int64_t n);

// The canonical value a field keeps for `in` (see Value), or
// kInvalidValue. Keys (forKey) may hold texts longer than the field.
Status Normalize(const FieldDesc& f, const Value& in, bool forKey, Value* out);
// The bound form of a canonical value of the field.
Bound ToBound(const FieldDesc& f, const Value& v);
// The value of a result column for the field (a BLOB field reads blank).
Value FromColumn(const FieldDesc& f, sqlite3_stmt* s, int col);

}  // namespace dbe::detail
