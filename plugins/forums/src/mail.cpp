// The reader's mail identity and the start of a mail page.
#include "forums/mail.h"

#include "forums/board_users.h"
#include "forums/links.h"
#include "forums/access.h"
#include "kzbind/engine_calls.h"
#include "support/text.h"

namespace lark::forums {
namespace {

// Steps a walk may take: the area's messages and one more (a damaged chain
// that loops ends there).
int64_t StepLimit(const kzbind::EngineSession& s) { return static_cast<int64_t>(AreaCount(s)) + 1; }

}  // namespace

// Sets mail mode, name and alias only for a login whose identity names a user with a mail name;
// when it returns false, ctx is left unchanged.
bool LoadMailReader(const SERVERDATA* sd, MsgPageContext& ctx) {
  const std::string_view login = LoginName(sd);
  if (login.empty()) return false;
  const MailIdentity id = LookUpMailIdentity(login);
  if (!id.user || id.name.empty()) return false;
  ctx.mailMode = true;
  ctx.mailName = id.name;
  ctx.mailAlias = id.alias;
  return true;
}

bool MailPasses(const MsgPageContext& ctx, const MsgHeader& h) {
  const std::string to = ToName(h);
  // An empty name or alias never matches, so an empty To does not pass through it.
  return (!ctx.mailName.empty() && EqualNoCase(to, ctx.mailName)) ||
         (!ctx.mailAlias.empty() && EqualNoCase(to, ctx.mailAlias));
}

// Follows up to `steps` mail links, capped at the area's count plus one, and returns where it
// stopped. Forward from 5 along 5, 9, 12, steps 3 gives 12; a failed read returns the unreadable
// number.
int32_t FollowMailChain(MsgPageContext& ctx, int32_t from, int32_t steps, bool forward) {
  int32_t at = from;
  MsgHeader h{};
  for (int32_t i = 0; i < steps && i < StepLimit(ctx.session); ++i) {
    if (!ReadByNumber(ctx.session, at, h)) break;
    const int32_t next = I32(h, forward ? KZ_MSGHDR_NEXT_MAIL : KZ_MSGHDR_PREV_MAIL);
    if (next == 0) break;
    at = next;
  }
  return at;
}

bool MailSetup(const SERVERDATA* sd, MsgPageContext& ctx, int32_t number) {
  if (!LoadMailReader(sd, ctx)) return false;
  MemberRec m{};
  // The member record gives the reader's first and last mail numbers.
  if (kzbind::MSearch(ctx.session, UpperAscii(ctx.mailName), m.data()) == 0) return false;
  ctx.mailMember = m;
  const int32_t first = kz_get_i32(m.data(), KZ_MEMBER_FIRST_MAIL);
  const int32_t last = kz_get_i32(m.data(), KZ_MEMBER_LAST_MAIL);
  int64_t position = number;
  if (number < 0) {
    // -1 the last, -2 the one before it, along the chain.
    position = last;
    MsgHeader h{};
    // Example: number -3 steps back twice from last, while -1 keeps last.
    for (int64_t k = -1; k > number && position != 0 && -k <= StepLimit(ctx.session); --k)
      position = ReadByNumber(ctx.session, static_cast<int32_t>(position), h) ? I32(h, KZ_MSGHDR_PREV_MAIL) : 0;
  }
  if (position < 0 || position > last) position = last;
  // Number 0, and any position before the first mail, start at first.
  if (position <= 0 || position < first) position = first;
  MsgHeader h{};
  // From there messages are read by number, not along the chain, until one is addressed to the
  // reader.
  for (int64_t at = position; at > 0 && at <= last; ++at) {
    if (sd && SdAbort(sd) != 0) return false;
    if (ReadByNumber(ctx.session, static_cast<int32_t>(at), h) && MailPasses(ctx, h)) {
      ctx.position = static_cast<int32_t>(at);
      ctx.SetOwnMessage(h);
      return true;
    }
  }
  return false;
}

}  // namespace lark::forums
