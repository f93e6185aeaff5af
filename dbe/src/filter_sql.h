// Filter-expression buffers (version 2) turned into SQL conditions: the
// buffer is checked whole (every offset, size and type), field nodes name
// columns by field number only, and every constant becomes a bound value.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bound.h"
#include "dbe/status.h"
#include "dbe/value.h"

namespace dbe::detail {

struct FilterField {
  FieldType type = FieldType::Unknown;
  std::string column;  // quoted column name
};

// The condition a buffer stands for; a buffer of no nodes gives an empty
// condition (no restriction). kInvalidFilter for a malformed buffer, an
// unknown field number or operands of unlike types; kNotSupported for the
// operators the engine does not evaluate. *why says what was wrong;
// *malformed (when given) tells a buffer of the wrong form from one whose
// operands do not go together.
Status TranslateFilter(std::span<const std::uint8_t> buf, std::span<const FilterField> fields, Predicate* out,
                       std::string* why, bool* malformed = nullptr);

}  // namespace dbe::detail
