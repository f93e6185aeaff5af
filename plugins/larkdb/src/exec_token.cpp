// The token framework: session, cursor choice, handler, output escape.
#include "larkdb/exec_token.h"

#include "larkdb/token_handlers.h"
#include "pluginlib/session_pool.h"

namespace lark::larkdb {
namespace {

// A word that can name a cursor: 1 to 32 characters without a blank.
bool IsCursorWord(std::string_view word) noexcept {
  return !word.empty() && word.size() <= kCursorWordMax && word.find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

// Runs one token: it makes the page's session slot current (false if the switch does not take),
// looks up the handler for code, picks the cursor, and returns requestData as the handler leaves
// it. The page's current cursor is the default. An argument with no dot that names a known cursor
// selects it and is used up whole. For codes that TakesDottedCursor accepts, "orders.NAME" selects
// cursor "orders" and passes "NAME". A prefix that names no cursor leaves the argument whole.
bool ExecToken(std::int32_t code, char* args, PageType* page, char* out) {
  TokenOutput output(out);
  if (!page) return false;
  if (plugin::CurrentSessionSlot() != page->sessionSlot) {
    plugin::SelectSessionSlot(page->sessionSlot);
    if (plugin::CurrentSessionSlot() != page->sessionSlot) return false;
  }
  const TokenHandler handler = TokenHandlerFor(code);
  if (!handler) return false;
  std::string_view a = args ? std::string_view(args) : std::string_view();
  plugin::Cursor* cursor = page->cursors.Current();
  std::string_view named;
  const std::size_t dot = a.find('.');
  if (dot == std::string_view::npos) {
    if (IsCursorWord(a)) {
      if (plugin::Cursor* found = page->cursors.Find(a)) {
        cursor = found;
        named = a;
        a = {};
      }
    }
  } else if (TakesDottedCursor(code) && IsCursorWord(a.substr(0, dot))) {
    if (plugin::Cursor* found = page->cursors.Find(a.substr(0, dot))) {
      cursor = found;
      named = a.substr(0, dot);
      a.remove_prefix(dot + 1);
    }
  }
  TokenCall call{code, a, *page, cursor, output, named};
  // Preset before the handler runs, so a handler that leaves it alone returns whether the chosen
  // cursor owns its table.
  call.requestData = cursor && cursor->OwnsTable();
  handler(call);
  return call.requestData;
}

// Always returns 1. The output is emptied first, so a null page, an aborted request or an
// exception leaves an empty string. Macros survive the escape only when the page allows them and
// the token did not request data.
std::int32_t DatabasePageCallback(SERVERDATA* sd, std::int32_t code, char* args, void* page, char* out) noexcept {
  if (!out) return 1;
  out[0] = '\0';
  if (sd && SdAbort(sd)) return 1;
  auto* p = static_cast<PageType*>(page);
  bool requestData = false;
  try {
    requestData = ExecToken(code, args, p, out);
  } catch (...) {
    out[0] = '\0';
  }
  if (p) EscapeTokenOutput(out, p->allowMacros && !requestData);
  return 1;
}

}  // namespace lark::larkdb
