// The 26 built-in commands in their matching order, with the code each
// carries and how its argument text is treated.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lark::weaver {

enum : int32_t {
  kCmdIf = 1,
  kCmdElse = 2,
  kCmdWhile = 3,
  kCmdEnd = 4,
  kCmdIfNot = 5,
  kCmdInclude = 6,
  kCmdDefine = 7,
  kCmdUndefine = 8,
  kCmdSwitch = 9,
  kCmdCase = 10,
  kCmdFor = 11,
  kCmdDefineBlank = 12,
  kCmdIncrement = 13,
  kCmdCaseLe = 14,
  kCmdCaseGe = 15,
  kCmdCaseLt = 16,
  kCmdCaseGt = 17,
  kCmdCaseWild = 18,
  kCmdRepeat = 19,
  kCmdEnterCritical = 20,
  kCmdLeaveCritical = 21,
  kCmdCaseExact = 22,
  kCmdStripOff = 23,
  kCmdStripOn = 24,
  kCmdRem = 25,
  kCmdProcedure = 26,
};

// When the argument text is expanded before the command is carried out.
enum class ArgMode {
  WhenActive,     // the current block is active
  WhenEnclosing,  // the block enclosing the current one is active (the case family)
  Never,          // $rem
  TokenFirst,     // a TOKEN follows the name ($if, $ifnot, $while, $switch)
};

struct Command {
  std::string_view name;
  int32_t code;
  ArgMode args;
  bool opensBlock;
};

// The variable name at the start of an argument text: up to the first
// blank or "=".
inline std::string_view ArgName(std::string_view args) noexcept {
  return args.substr(0, args.find_first_of(" ="));
}

// In matching order.
std::span<const Command> Commands() noexcept;

// The command whose name matches at the start of `text` (which starts at
// the "$"), or null.
const Command* MatchCommand(std::string_view text) noexcept;

}  // namespace lark::weaver
