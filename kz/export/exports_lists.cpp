// Exports over the shared area and directory lists. SubListCount and
// GetListIndexNo number the lists 0 and 1, GetListRAMNo and GetRamIndex 1
// and 2; another list number answers 0 or a zeroed record.
#include "export_call.h"
#include "kz/area_list.h"
#include "kz/shared_state.h"

using namespace lark::kz;
using namespace lark::kz::api;

// The list number counts from 0 here (0 areas, 1 directories); any other number answers 0 without
// reading the lists, and 0 is also the value HandleCall is given to answer on failure.
LARK_EXPORT int32_t SubListCount(HandleRec* hr, int32_t list) {
  return HandleCall<int32_t>("SubListCount", hr, 0, [&](Handle&) -> int32_t {
    auto k = ListFromZeroOne(list);
    return k ? Shared().Lists().List(*k).Count() : 0;
  });
}

// The record starts zeroed, so a list number outside 1 and 2 or an index with no entry still
// copies out a full record of zero bytes; a null ramEntry gets nothing written.
LARK_EXPORT void GetListRAMNo(HandleRec* hr, int32_t index, int32_t list, uint8_t* ramEntry) {
  HandleCallVoid("GetListRAMNo", hr, [&](Handle&) {
    if (!ramEntry) return;
    std::array<uint8_t, kRamEntrySize> out{};
    if (auto k = ListFromOneTwo(list))
      if (const RamEntry* e = Shared().Lists().List(*k).Entry(index)) e->ToBytes(out);
    CopyOut(out, ramEntry);
  });
}

// Unlike GetListRAMNo this takes the list as 0 or 1, and GetListRecord fills the zeroed record
// only for a known list.
LARK_EXPORT void GetListIndexNo(HandleRec* hr, int32_t index, int32_t list, uint8_t* listRec) {
  HandleCallVoid("GetListIndexNo", hr, [&](Handle&) {
    if (!listRec) return;
    ListRecord out{};
    if (auto k = ListFromZeroOne(list)) Shared().Lists().GetListRecord(*k, index, out);
    CopyOut(out, listRec);
  });
}

// The index FindIndex answers goes back as it is; a list number outside 1 and 2 answers 0.
LARK_EXPORT int32_t GetRamIndex(HandleRec* hr, const uint8_t* name, int32_t list) {
  return HandleCall<int32_t>("GetRamIndex", hr, 0, [&](Handle&) -> int32_t {
    auto k = ListFromOneTwo(list);
    return k ? Shared().Lists().List(*k).FindIndex(Str(name)) : 0;
  });
}
