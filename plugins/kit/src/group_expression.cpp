// The group expression of `ingroup`, read by a state machine over its
// characters with one level record per open parenthesis.
#include "group_expression.h"

#include <array>
#include <cstdint>

#include "support/text.h"

namespace lark::kit {
namespace {

enum class Op : uint8_t { kNone, kAnd, kOr };

// The value so far of one level and the operator waiting for its operand.
struct Level {
  bool value = false;
  Op op = Op::kNone;
};

enum class State : uint8_t { kBetweenWords, kInWord };

class Evaluator {
 public:
  explicit Evaluator(std::span<const std::string_view> groups) : groups_(groups) {}

  void Word(std::string_view word) {
    if (EqualNoCase(word, "and")) {
      levels_[depth_].op = Op::kAnd;
    } else if (EqualNoCase(word, "or")) {
      levels_[depth_].op = Op::kOr;
    } else {
      Operand(IsMember(word));
    }
  }
  // False when the nesting would pass its bound.
  bool Open() {
    if (depth_ == kMaxGroupNesting) return false;
    levels_[++depth_] = Level{};
    return true;
  }
  // False at the top level: the expression ends there.
  bool Close() {
    if (depth_ == 0) return false;
    const bool inner = levels_[depth_--].value;
    Operand(inner);
    return true;
  }
  bool Finish() {
    while (Close()) {
    }
    return levels_[0].value;
  }

 private:
  void Operand(bool v) {
    Level& level = levels_[depth_];
    switch (level.op) {
      case Op::kNone:
        level.value = v;
        break;
      case Op::kAnd:
        level.value = level.value && v;
        break;
      case Op::kOr:
        level.value = level.value || v;
        break;
    }
    level.op = Op::kNone;
  }
  bool IsMember(std::string_view name) const {
    for (std::string_view group : groups_)
      if (EqualNoCase(group, name)) return true;
    return false;
  }

  std::span<const std::string_view> groups_;
  std::array<Level, kMaxGroupNesting + 1> levels_{};
  int depth_ = 0;
};

}  // namespace

std::optional<bool> EvaluateGroups(std::string_view expression, std::span<const std::string_view> groups) {
  Evaluator ev(groups);
  State state = State::kBetweenWords;
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i < expression.size(); ++i) {
    const char ch = expression[i];
    if (state == State::kInWord) {
      if (ch != ' ' && ch != ')') continue;
      ev.Word(expression.substr(wordStart, i - wordStart));
      state = State::kBetweenWords;
    }
    switch (ch) {
      case ' ':
        break;
      case ')':
        if (!ev.Close()) return ev.Finish();
        break;
      case '(':
        if (!ev.Open()) return std::nullopt;
        break;
      default:
        wordStart = i;
        state = State::kInWord;
        break;
    }
  }
  if (state == State::kInWord) ev.Word(expression.substr(wordStart));
  return ev.Finish();
}

}  // namespace lark::kit
