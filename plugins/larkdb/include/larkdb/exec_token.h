// ExecToken: one call of a database page's token. The framework makes the
// page's session current, picks the cursor the argument names, and hands
// the call to the token's handler; the handlers are a table from token
// code to function (token_handlers.h), and a code without one prints
// nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "lark/serverdata.h"
#include "larkdb/page.h"
#include "larkdb/token_output.h"
#include "pluginlib/cursor.h"

namespace lark::larkdb {

inline constexpr std::size_t kCursorWordMax = 32;

struct TokenCall {
  std::int32_t code;
  // The argument; empty when it named a cursor, the text after "cursor."
  // for the tokens that take that form.
  std::string_view args;
  PageType& page;
  // The cursor the call acts on: the one the argument named, else the
  // page's current cursor; may be null.
  plugin::Cursor* cursor;
  TokenOutput& out;
  // The word that named the cursor (as written); empty when the argument
  // named none.
  std::string_view cursorName = {};
  // Set when the output is request data (read from a cursor that $SQL
  // made, or text that came from one): "<$" is then escaped whatever the
  // view allows.
  bool requestData = false;

  bool Usable() const noexcept { return page.Usable(cursor); }
};

using TokenHandler = void (*)(TokenCall& call);

// out arrives with room for kTokenOutputSize bytes; args may be changed.
// Answers true when the output is request data (TokenCall::requestData).
bool ExecToken(std::int32_t code, char* args, PageType* page, char* out);

// The token callback handed to the page-script engine (LDBPAGE): nothing
// on an aborted connection; otherwise ExecToken, then the view's "<$"
// escape (always for request data). Always answers 1.
std::int32_t DatabasePageCallback(SERVERDATA* sd, std::int32_t code, char* args, void* page, char* out) noexcept;

}  // namespace lark::larkdb
