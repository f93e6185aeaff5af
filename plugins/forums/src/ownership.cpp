// Who owns a message through the web.
#include "forums/ownership.h"

#include "kzbind/board_names.h"
#include "support/text.h"

namespace lark::forums {

std::string_view StoredLogin(std::string_view login) { return login.substr(0, kzbind::kBoardNameMax); }

// An owner needs a non-empty login, a header not marked unowned, and a FROM equal, ignoring case,
// to the login cut to the stored length.
bool IsOwner(std::string_view login, const MsgHeader& h) {
  return !login.empty() && h[KZ_MSGHDR_UNOWNED] == 0 && EqualNoCase(StoredLogin(login), FromName(h));
}

void MarkOwnership(MsgHeader& h, std::string_view login) {
  const bool owned = !login.empty() && EqualNoCase(StoredLogin(login), FromName(h));
  // An empty login always marks the message unowned.
  h[KZ_MSGHDR_UNOWNED] = owned ? 0 : 1;
}

}  // namespace lark::forums
