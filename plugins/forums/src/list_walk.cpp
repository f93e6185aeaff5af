// "$LIST" over messages and over conferences, and the search test.
#include "forums/list_walk.h"

#include <array>

#include "forums/access.h"
#include "forums/line_text.h"
#include "forums/links.h"
#include "forums/mail.h"
#include "kzbind/engine_calls.h"
#include "pluginlib/short_string.h"
#include "pluginlib/text_search.h"
#include "pluginlib/wildcard.h"

namespace lark::forums {
namespace {

// A null server data never aborts.
bool Aborted(const SERVERDATA* sd) { return sd && SdAbort(sd) != 0; }

bool Stopped(const MsgPageContext& ctx, const SERVERDATA* sd) {
  // Also stops once the engine has counted an error since the list began; ListMessages sets that
  // mark on its first call.
  return Aborted(sd) || ctx.session.Errors() != ctx.errorMark;
}

// The header link a list follows in its direction.
int LinkOffset(const MsgPageContext& ctx) {
  if (ctx.direction < 0) return ctx.mailMode ? KZ_MSGHDR_PREV_MAIL : KZ_MSGHDR_PREV_NUMBER;
  return ctx.mailMode ? KZ_MSGHDR_NEXT_MAIL : KZ_MSGHDR_NEXT_NUMBER;
}

// The number `h` links to in the list's direction; 0 at the end and at a
// number the list met before.
int32_t MoveOn(const MsgPageContext& ctx, const MsgHeader& h) {
  const int32_t next = I32(h, LinkOffset(ctx));
  // A number already met ends the walk, so a header chain that loops back is not listed twice.
  return next == 0 || ctx.listMet.count(next) != 0 ? 0 : next;
}

// The first message from the position on, by number, within first..last;
// 0 when there is none.
int32_t FirstByNumber(MsgPageContext& ctx, const SERVERDATA* sd, bool thread) {
  const int64_t first = AreaFirst(ctx.session), last = AreaLast(ctx.session);
  int64_t at = ctx.position;
  // Only the side the walk comes from is clamped; a position past the far end runs no step and
  // gives 0.
  if (ctx.direction > 0 && at < first) at = first;
  if (ctx.direction < 0 && at > last) at = last;
  MsgHeader h{};
  for (; ctx.direction > 0 ? at <= last : at >= first; at += ctx.direction) {
    if (Stopped(ctx, sd)) return 0;
    if (ReadByNumber(ctx.session, static_cast<int32_t>(at), h) && (!thread || IsRoot(h)) &&
        (!ctx.mailMode || MailPasses(ctx, h)))
      return static_cast<int32_t>(at);
  }
  return 0;
}

// Gives one $LIST item per call: "1" after making the next matching message the own message, empty
// at the end. The first call fixes the direction ("rev" is ignored for thread lists), the error
// mark and the start; each later call follows the last message's header link. With page size 10
// the 11th call is empty.
std::string ListMessages(MsgPageContext& ctx, const SERVERDATA* sd, std::string_view args) {
  const bool thread = StartsWithWord(args, "thread");
  if (!ctx.listStarted) {
    ctx.listStarted = true;
    ctx.direction = !thread && StartsWithWord(args, "rev") ? -1 : 1;
    ctx.errorMark = ctx.session.Errors();
    ctx.position = FirstByNumber(ctx, sd, thread);
    ctx.listStart = ctx.position;
  } else if (ctx.position != 0) {
    // Without an own message there is no link to follow, so the list ends.
    ctx.position = ctx.hasOwn ? MoveOn(ctx, ctx.own) : 0;
  }
  ++ctx.listCount;
  if (ctx.position == 0 || (ctx.pageSize != 0 && ctx.listCount > ctx.pageSize) || Stopped(ctx, sd)) return {};
  MsgHeader h{};
  for (;;) {
    if (!ReadByNumber(ctx.session, ctx.position, h)) {
      ctx.position = 0;
      return {};
    }
    // Each message read is recorded, also one the filters skip, so MoveOn never returns to it.
    ctx.listMet.insert(ctx.position);
    if ((!thread || IsRoot(h)) && (!ctx.mailMode || MailPasses(ctx, h)) && MatchMessage(ctx, h)) break;
    ctx.position = MoveOn(ctx, h);
    if (ctx.position == 0 || Stopped(ctx, sd)) {
      ctx.position = 0;
      return {};
    }
  }
  ctx.SetOwnMessage(h);
  return "1";
}

// The name of area `index` of the area list; empty for an entry taken out.
std::string AreaName(kzbind::EngineSession& s, int32_t index) {
  RamEntry e{};
  kzbind::GetListRAMNo(s, index, 1, e.data());
  return RamEntryName(e);
}

// The first area from the position on whose name matches the wildcard
// word and that the reader may read; 0 for none.
int32_t MatchWildcard(MsgPageContext& ctx, const SERVERDATA* sd, int32_t areas) {
  for (int32_t i = ctx.position; i <= areas && !Aborted(sd); ++i) {
    const std::string name = AreaName(ctx.session, i);
    if (!name.empty() && plugin::WildcardMatch(name, ctx.pattern, 1) &&
        CheckConfAccess(sd, name, ConfAccess::kRead))
      return i;
  }
  return 0;
}

void NextWord(MsgPageContext& ctx) {
  ++ctx.words.current;
  ctx.pattern = std::string(ctx.words.Word(ctx.words.current));
}

// Gives one conference item per call from the words of `args`: the first call parses them and
// starts at area 1, and each later call steps one area on. A wildcard word yields its readable
// matches one per call; a plain word yields its area once. The found area's list record goes into
// listRec.
std::string ListConferences(MsgPageContext& ctx, const SERVERDATA* sd, std::string_view args) {
  kzbind::EngineSession& s = ctx.session;
  if (ctx.words.count == 0) {
    kzbind::ParseLibraries(ctx.words, args, 1);
    ctx.pattern = std::string(ctx.words.Word(ctx.words.current));
    ctx.position = 1;
  } else {
    ++ctx.position;
  }
  const int32_t areas = kzbind::SubListCount(s, 0);
  int32_t found = 0;
  while (found == 0 && !Aborted(sd) && ctx.position <= areas && !ctx.pattern.empty()) {
    if (kzbind::HasWildcard(ctx.pattern)) {
      const int32_t at = MatchWildcard(ctx, sd, areas);
      // A match at the last area ends the word as well, so it falls through to the move to the
      // next word.
      if (at != 0 && at < areas) {
        ctx.position = at;  // the word goes on after it
        found = at;
        break;
      }
      NextWord(ctx);
      // With no match the next word is scanned at once from area 1; after a match, position 0 lets
      // the next call's increment start that word at 1.
      ctx.position = at != 0 ? 0 : 1;
      found = at;
    } else {
      const int32_t at = kzbind::GetRamIndex(s, ctx.pattern, 1);
      const bool taken = at != 0 && CheckConfAccess(sd, ctx.pattern, ConfAccess::kRead);
      NextWord(ctx);
      // A readable area ends this call; a word that is not found or not readable lets the loop go
      // on with the next word from area 1.
      ctx.position = taken ? 0 : 1;
      found = taken ? at : 0;
    }
  }
  if (found == 0 || Aborted(sd)) {
    ctx.words.Clear();
    ctx.pattern.clear();
    ctx.position = 0;
    return {};
  }
  ctx.listRec.fill(0);
  kzbind::GetListIndexNo(s, found, 0, ctx.listRec.data());
  return "1";
}

}  // namespace

// An empty key matches every message. Otherwise the key is looked for in the names, subject and
// attached file, then in the Internet address of a message with an address line, and only when
// searchText is set in the body, with the upper-cased key.
bool MatchMessage(MsgPageContext& ctx, const MsgHeader& h) {
  const std::string_view key = ctx.searchKey;
  if (key.empty()) return true;
  if (plugin::ContainsText(key, ToName(h)) || plugin::ContainsText(key, FromName(h)) ||
      plugin::ContainsText(key, Subject(h)) || plugin::ContainsText(key, AttachedFile(h)))
    return true;
  if (HasAddressLine(h) &&
      plugin::ContainsText(key, kzbind::GetIAddress(ctx.session, I32(h, KZ_MSGHDR_TEXT))))
    return true;
  if (!ctx.searchText) return false;
  std::array<unsigned char, KZ_STRING_SIZE> pattern{};
  plugin::CToShort(ctx.searchKeyUpper.c_str(), pattern.data(), kSearchKeyMax);
  return kzbind::SearchText(ctx.session, h.data(), pattern.data()) != 0;
}

std::string NextListItem(MsgPageContext& ctx, const SERVERDATA* sd, std::string_view args) {
  // Only list and conference pages have list items; any other mode gives none.
  switch (ctx.mode) {
    case PageMode::kList:
      return ListMessages(ctx, sd, args);
    case PageMode::kConf:
      return ListConferences(ctx, sd, args);
    default:
      return {};
  }
}

}  // namespace lark::forums
