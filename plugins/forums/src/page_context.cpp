// The page context's own steps.
#include "forums/page_context.h"

namespace lark::forums {

// Makes h both the shown header and the own message, and forgets the replies met and the lines
// loaded for the one before.
void MsgPageContext::SetOwnMessage(const MsgHeader& h) {
  header = h;
  own = h;
  current = true;
  hasOwn = true;
  repliesMet.clear();
  DropLines();
}

void MsgPageContext::DropLines() {
  if (linesLoaded) kzbind::InitLineList(lines);
  linesLoaded = false;
  lineIndex = 0;
}

}  // namespace lark::forums
