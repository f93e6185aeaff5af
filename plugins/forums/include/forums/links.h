// Messages of the open area found by number or id, and the links the
// board's pages write to messages and to list pages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "forums/records.h"
#include "kzbind/engine_session.h"
#include "lark/serverdata.h"

namespace lark::forums {

// The header of message `number` (or of message id `id`) of the open
// area; false when there is none.
bool ReadByNumber(kzbind::EngineSession& s, int32_t number, MsgHeader& out);
bool ReadById(kzbind::EngineSession& s, int32_t id, MsgHeader& out);

// <A HREF="/$FORUMS.Read.AREA.N[.TEMPLATE]">: the template only when it is
// not empty and `withTemplate` is set. Area and template are HTML-escaped.
std::string MessageLink(std::string_view area, int32_t number, std::string_view templateName, bool withTemplate);

// <A HREF="/$FORUMS.List.AREA.START[.SIZE][.TEMPLATE]">: the size when it
// is not 0, the template when it is not empty.
std::string ListLink(std::string_view area, int32_t start, int32_t pageSize, std::string_view templateName);

// A list link's start in the open area: below the first message it is 0;
// above the last it is last - pageSize, or the first when that is
// smaller; a start above 0 then moves in `direction` (1 or -1) to a
// message that exists, stopping at the first or the last. The move stops
// early when sd's connection is aborted or the engine's error count
// changes.
int32_t AdjustListStart(kzbind::EngineSession& s, int32_t start, int32_t pageSize, int direction,
                        const SERVERDATA* sd);

}  // namespace lark::forums
