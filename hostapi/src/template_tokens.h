// The seven template functions of the library (<$HOSTAPI.name args>): the
// table GETTEMPLATE lists, each row with the function that makes its text
// from the connection and the argument text. Values that carry request
// data have "<$" written as "&lt;$", so no visitor text runs as page
// script; [Includes] values are the operator's own text and run as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lark/serverdata.h"

namespace lark::hostapi {

// Answers the token's text; `args` is the text after the token's name.
using TokenFn = std::string (*)(SERVERDATA* sd, std::string_view args);

struct Token {
  int32_t code;
  const char* name;
  TokenFn fn;
};

extern const std::array<Token, 7> kTokens;

}  // namespace lark::hostapi
