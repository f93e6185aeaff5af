// The moment the statistics tests start their records at.
#pragma once

#include "support/date_time.h"

namespace lark::test {

inline const DateTime kStatStart = EncodeDateTime(2026, 3, 15, 10, 0, 0);

}  // namespace lark::test
