// Private to the area repair: its steps over the handle's area, opened
// exclusively with the formats set. Caller's scope: the engine lock is held.
#pragma once

#include <cstdint>
#include <map>

#include "kz/handle.h"
#include "kz/progress.h"

namespace lark::kz::repair_detail {

// Text records the repair looks at: min(t, 350000).
inline constexpr int32_t kTextScanLimit = 350000;
// Records a text chain may visit before it is cut.
inline constexpr int32_t kChainVisitLimit = 1000;

// Kept headers: message number -> header record, in ascending number.
using KeptHeaders = std::map<int32_t, int32_t>;

// Step 4, inside the area hold: zeroes both index tables (kept in RAM),
// the caches, the area's counters and last header record and every
// member's first and last mail and last-mail record; makes each header's id and thread links
// absolute, drops (frees) a header whose number is kept already or whose
// first text record lies outside 1..min(t, 350000), and enters the others
// into both indexes at their own records. False when the index tables
// cannot be had or a member or header cannot be read or written (nothing
// is then relinked).
bool RebuildIndexes(Handle& h, Progress& progress, KeptHeaders& kept);

// Step 5, inside the area hold: clears the reply count and link block of
// every kept header but its parent id, then relinks them in ascending
// number: thread order under that parent (none when it is gone or
// numbered higher), the sequence, and the mail chain of the member the to
// name (or, where mail links apply, an alias of it) names, whatever the
// kind. The area's counters, its last header record and each member's
// last-mail record follow, as posting sets them. False when a kept header
// cannot be read or written.
bool RelinkMessages(Handle& h, Progress& progress, const KeptHeaders& kept);

// Step 6: recounts the references of every text record up to
// min(t, 350000) from the chains of the headers in use (cutting each chain
// at a link below 0, beyond the scan, back into the chain or after 1000
// records), stores the counts (unreferenced records become free) and
// rebuilds the free chain of NAME.MSG. False when the area or the texts
// cannot be held, or a header or text record cannot be read or written.
bool RecountTexts(Handle& h, Progress& progress);

}  // namespace lark::kz::repair_detail
