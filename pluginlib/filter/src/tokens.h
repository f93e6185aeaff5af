// The filter tokenizer: one token at a time from a filter text, as an
// explicit state machine, with bracketed parameters put in as values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pluginlib/expr_type.h"

namespace lark::plugin {

inline constexpr std::size_t kMaxToken = 63;
inline constexpr std::size_t kMaxParamName = 32;
inline constexpr std::size_t kMaxValue = 255;

enum class TokenKind { End, Open, Close, Number, Operator, Quoted, Braced, Word, Param };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;   // as written (Number, Operator, Word)
  std::string value;  // Quoted, Braced: the content; Param: the value
};

class Tokenizer {
 public:
  Tokenizer(std::string_view text, ParamResolver* params) : text_(text), params_(params) {}
  // The next token; false with *why on an error.
  bool Next(Token* out, std::string* why);

 private:
  // The content of a quoted or braced token ending at `close`, parameters
  // put in.
  bool Enclosed(char close, Token* out, std::string* why);

  std::string_view text_;
  ParamResolver* params_;
  std::size_t pos_ = 0;
};

}  // namespace lark::plugin
