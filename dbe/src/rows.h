// Reading rows for cursors: the one-row searches and counts that every
// move runs, and filling record buffers from them.
#pragma once

#include <cstdint>
#include <vector>

#include "bound.h"
#include "internal.h"
#include "keyset.h"

namespace dbe::detail {

struct Row {
  std::int64_t rowid = 0;
  std::vector<Value> values;
  std::vector<std::int64_t> blobSizes;  // by field index (0 for others)
};

// The first row of `where` in the cursor's index order (Forward) or
// reversed, after skipping `skip` rows. kRecordNotFound when there is none.
Status FetchOne(Cursor* c, const Predicate& where, Dir dir, std::int64_t skip, Row* row);
Status CountWhere(Cursor* c, const Predicate& where, std::int64_t* n);
// The visible row with that identity (any row without `visible`).
Status ReadRow(Cursor* c, std::int64_t rowid, bool visible, Row* row);
// The first visible row in the bands, in order, after skipping `skip`.
Status SeekBands(Cursor* c, const std::vector<Predicate>& bands, Dir dir, std::int64_t skip, Row* row);

// Puts the cursor on a row it read.
void Land(Cursor* c, const Row& row);
// Fills a record buffer from a row.
void FillRecord(Cursor* c, const Row& row, Record* rec);

}  // namespace dbe::detail
