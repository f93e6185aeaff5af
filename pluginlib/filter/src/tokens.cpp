// The filter tokenizer.
#include "tokens.h"

#include <algorithm>

namespace lark::plugin {
namespace {

// A run of these characters forms one operator token, so "a>=-1" gives ">=-", which Encode refuses
// as an unknown operator.
constexpr std::string_view kOperatorChars = "=!><&|-+*/%";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}
bool IsOperatorChar(char c) { return kOperatorChars.find(c) != std::string_view::npos; }

// What the first character of a token starts.
enum class Start { Open, Close, Number, Operator, Quoted, Braced, Param, Word, Stray };

Start Classify(char c, bool params) {
  if (c == '(') return Start::Open;
  if (c == ')') return Start::Close;
  // A leading '.' also starts a number, so ".5" becomes a Number token that Encode takes as a
  // string.
  if (IsDigit(c) || c == '.') return Start::Number;
  if (IsOperatorChar(c)) return Start::Operator;
  if (c == '\'') return Start::Quoted;
  if (c == '{') return Start::Braced;
  // '[' starts a parameter only when a resolver was given; without one it is a stray character.
  if (c == '[' && params) return Start::Param;
  if (IsWordChar(c)) return Start::Word;
  return Start::Stray;
}

bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

bool ValueFits(const std::string& v, std::string* why) {
  if (v.size() > kMaxValue) return Fail(why, "a parameter value longer than 255 characters");
  if (v.find('\0') != std::string::npos) return Fail(why, "a parameter value holding a NUL byte");
  return true;
}

}  // namespace

bool Tokenizer::Enclosed(char close, Token* out, std::string* why) {
  // Scans from after the opening character to the first closing one; no escape exists, so a quoted
  // string cannot hold a quote.
  const std::size_t start = pos_;
  std::size_t i = pos_ + 1;
  std::string content;
  for (;;) {
    if (i >= text_.size()) {
      return Fail(why, close == '\'' ? "a string without its closing quote" : "a date without its closing brace");
    }
    const char c = text_[i];
    if (c == close) break;
    // "[name]" is replaced by the parameter's value only when its ']' comes before the closing
    // character and the name fits kMaxParamName; otherwise '[' stays as text. Unlike Next, blanks
    // inside the name are kept.
    if (c == '[' && params_) {
      // A parameter when its "]" comes before the token ends.
      std::size_t end = text_.find_first_of(std::string{']', close}, i + 1);
      if (end != std::string_view::npos && text_[end] == ']' && end - i - 1 <= kMaxParamName) {
        std::string name(text_.substr(i + 1, end - i - 1));
        if (close == '}') name.erase(std::remove(name.begin(), name.end(), '{'), name.end());
        content += params_->Resolve(name);
        i = end + 1;
        continue;
      }
    }
    content += c;
    ++i;
  }
  // The length limit counts the source token, quotes or braces included; ValueFits checks the
  // resolved content separately.
  pos_ = i + 1;
  if (pos_ - start > kMaxToken) return Fail(why, "a token longer than 63 characters");
  if (!ValueFits(content, why)) return false;
  out->kind = close == '\'' ? TokenKind::Quoted : TokenKind::Braced;
  out->text.assign(text_.substr(start, pos_ - start));
  out->value = std::move(content);
  return true;
}

bool Tokenizer::Next(Token* out, std::string* why) {
  *out = Token{};
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  // Blanks are skipped first, so trailing blanks also end the text.
  if (pos_ >= text_.size()) return true;  // End
  const std::size_t start = pos_;
  auto run = [&](bool (*pred)(char)) {
    while (pos_ < text_.size() && pred(text_[pos_])) ++pos_;
  };
  switch (Classify(text_[pos_], params_ != nullptr)) {
    case Start::Open:
      ++pos_;
      out->kind = TokenKind::Open;
      break;
    case Start::Close:
      ++pos_;
      out->kind = TokenKind::Close;
      break;
    case Start::Number:
      // Digits and dots in any mix, like "1.2.3", form one token; ParseNumber later decides
      // whether it is a number.
      run([](char c) { return IsDigit(c) || c == '.'; });
      out->kind = TokenKind::Number;
      break;
    case Start::Operator:
      run(IsOperatorChar);
      out->kind = TokenKind::Operator;
      break;
    case Start::Word:
      run(IsWordChar);
      out->kind = TokenKind::Word;
      break;
    case Start::Quoted:
      return Enclosed('\'', out, why);
    case Start::Braced:
      return Enclosed('}', out, why);
    // A bare parameter runs to the first ']' and drops blanks from its name, so "[ a b ]" resolves
    // "ab".
    case Start::Param: {
      std::size_t end = text_.find(']', pos_);
      if (end == std::string_view::npos) return Fail(why, "a parameter without its closing bracket");
      std::string name;
      for (char c : text_.substr(pos_ + 1, end - pos_ - 1)) {
        if (!IsBlank(c)) name += c;
      }
      if (name.empty() || name.size() > kMaxParamName) return Fail(why, "an invalid parameter name");
      pos_ = end + 1;
      out->kind = TokenKind::Param;
      // The resolved value goes to value, while text keeps the bracketed source.
      out->value = params_->Resolve(name);
      if (!ValueFits(out->value, why)) return false;
      break;
    }
    case Start::Stray:
      return Fail(why, std::string("a stray character '") + text_[pos_] + "'");
  }
  // Each token kind reaching this point is held to kMaxToken characters of source text.
  if (pos_ - start > kMaxToken) return Fail(why, "a token longer than 63 characters");
  out->text.assign(text_.substr(start, pos_ - start));
  return true;
}

}  // namespace lark::plugin
