// Private mail in the conference MAIL: whose mail a reader sees, and where a
// mail page starts. A mail is shown only to its addressee: a header whose
// recipient is neither the reader's mail name nor their mail alias never
// becomes current, by any token or page.
#pragma once

#include <cstdint>

#include "forums/page_context.h"
#include "lark/serverdata.h"

namespace lark::forums {

// Puts the reader's mail name and alias into the context and turns mail
// mode on; false without a login, a users row or a mail name.
bool LoadMailReader(const SERVERDATA* sd, MsgPageContext& ctx);

// True when the header's recipient is the reader's mail name or (a
// non-empty) mail alias, without case.
bool MailPasses(const MsgPageContext& ctx, const MsgHeader& h);

// The mail set-up of a read or list page on the open area MAIL: the
// reader's identity and member record, and the first mail for them from
// `number` (0 the first of their chain, negative counting back along it);
// that mail becomes the page's own. False when refused.
bool MailSetup(const SERVERDATA* sd, MsgPageContext& ctx, int32_t number);

// The mail chain from `from`: `steps` links forward (or backward), stopping
// at its end; `from` for 0 steps.
int32_t FollowMailChain(MsgPageContext& ctx, int32_t from, int32_t steps, bool forward);

}  // namespace lark::forums
