// Message look-ups and the links to messages and list pages.
#include "forums/links.h"

#include "kzbind/engine_calls.h"
#include "pluginlib/html_escape.h"

namespace lark::forums {

// Reads the header of message `number` into a local copy, so `out` stays as it was when the engine
// finds none.
bool ReadByNumber(kzbind::EngineSession& s, int32_t number, MsgHeader& out) {
  MsgHeader h{};
  if (kzbind::FindHeader(s, h.data(), KZ_BY_NUMBER, number, 0) == 0) return false;
  out = h;
  return true;
}

bool ReadById(kzbind::EngineSession& s, int32_t id, MsgHeader& out) {
  // An id of 0 names no message and never reaches the engine.
  if (id == 0) return false;
  MsgHeader h{};
  if (kzbind::FindHeader(s, h.data(), KZ_BY_ID, id, 0) == 0) return false;
  out = h;
  return true;
}

// Builds only the opening anchor tag, /$FORUMS.Read.area.number, adding .template when asked for
// and non-empty; area and template are HTML-escaped, and the caller closes the anchor.
std::string MessageLink(std::string_view area, int32_t number, std::string_view templateName, bool withTemplate) {
  std::string link = "<A HREF=\"/$FORUMS.Read." + plugin::HtmlEscape(area) + "." + std::to_string(number);
  if (withTemplate && !templateName.empty()) link += "." + plugin::HtmlEscape(templateName);
  return link + "\">";
}

std::string ListLink(std::string_view area, int32_t start, int32_t pageSize, std::string_view templateName) {
  std::string link = "<A HREF=\"/$FORUMS.List." + plugin::HtmlEscape(area) + "." + std::to_string(start);
  // A page size of 0 is left out, so the template then follows the start directly.
  if (pageSize != 0) link += "." + std::to_string(pageSize);
  if (!templateName.empty()) link += "." + plugin::HtmlEscape(templateName);
  return link + "\">";
}

// Moves a list start into the area, then steps in `direction` until a message can be read. Example
// with first 10 and last 50: start 5 gives 0; start 70 with page size 20 gives 30, or the next
// readable number after it. At a bound the walk returns that bound unread.
int32_t AdjustListStart(kzbind::EngineSession& s, int32_t start, int32_t pageSize, int direction,
                        const SERVERDATA* sd) {
  const int64_t first = AreaFirst(s), last = AreaLast(s);
  int64_t at = start;
  if (at < first) {
    at = 0;
  } else if (at > last) {
    at = last - static_cast<int64_t>(pageSize);
    if (at < first) at = first;
  }
  if (at <= 0) return static_cast<int32_t>(at);
  const int32_t errors = s.Errors();
  MsgHeader h{};
  while (!ReadByNumber(s, static_cast<int32_t>(at), h)) {
    // An abort or a new engine error ends the walk at the number reached.
    if ((sd && SdAbort(sd) != 0) || s.Errors() != errors) break;
    if (direction >= 0) {
      if (at >= last) return static_cast<int32_t>(last);
      ++at;
    } else {
      if (at <= first) return static_cast<int32_t>(first);
      --at;
    }
  }
  return static_cast<int32_t>(at);
}

}  // namespace lark::forums
