// Blank keys in unique indexes. A blank key is a value like any other: a
// unique index holds at most one record whose key is blank. The storage
// lets a unique index hold any number of NULLs, and NULL is the stored
// blank of every field but a text, so a write whose key holds such a blank
// looks for an equal key itself, under the storage's write lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "dbe/status.h"
#include "dbe/value.h"

namespace dbe {
struct Cursor;
}

namespace dbe::detail {

// Runs `write`, which stores `values` in the cursor's table as a new record
// (self empty) or over the record `self`. When a unique index's key of the
// values holds a NULL blank, the write lock is taken first (a running
// transaction holds it already) and the write is refused with kKeyViolation
// when another record holds the same key, unless `self` holds it already:
// duplicates stored before stay as they are and can still be written.
Status WriteWithBlankKeys(Cursor* c, const std::vector<Value>& values, std::optional<std::int64_t> self,
                          const std::function<Status()>& write);

}  // namespace dbe::detail
