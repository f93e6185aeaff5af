// The command table.
#include "commands.h"

#include "weaver/names.h"

namespace lark::weaver {
namespace {

// The position of each entry sets the order in which MatchCommand tries them. A name matches only
// when it is followed by a blank or ">". So "$ifnot x>" matches "$ifnot" and never "$if", because
// the character after "$if" is "n". Each entry holds the name, the code, when its argument text is
// expanded, and whether it opens a block.
constexpr Command kCommands[] = {
    {"$end", kCmdEnd, ArgMode::WhenActive, false},
    {"$ifnot", kCmdIfNot, ArgMode::TokenFirst, true},
    {"$if", kCmdIf, ArgMode::TokenFirst, true},
    {"$else", kCmdElse, ArgMode::WhenActive, false},
    {"$while", kCmdWhile, ArgMode::TokenFirst, true},
    {"$for", kCmdFor, ArgMode::WhenActive, true},
    {"$defineblank", kCmdDefineBlank, ArgMode::WhenActive, false},
    {"$define", kCmdDefine, ArgMode::WhenActive, false},
    {"$undefine", kCmdUndefine, ArgMode::WhenActive, false},
    {"$switch", kCmdSwitch, ArgMode::TokenFirst, true},
    {"$case", kCmdCase, ArgMode::WhenEnclosing, false},
    {"$f", kCmdInclude, ArgMode::WhenActive, false},
    {"$increment", kCmdIncrement, ArgMode::WhenActive, false},
    {"$casele", kCmdCaseLe, ArgMode::WhenEnclosing, false},
    {"$casege", kCmdCaseGe, ArgMode::WhenEnclosing, false},
    {"$caselt", kCmdCaseLt, ArgMode::WhenEnclosing, false},
    {"$casegt", kCmdCaseGt, ArgMode::WhenEnclosing, false},
    {"$case*", kCmdCaseWild, ArgMode::WhenEnclosing, false},
    {"$repeat", kCmdRepeat, ArgMode::WhenActive, true},
    {"$entercritical", kCmdEnterCritical, ArgMode::WhenActive, false},
    {"$leavecritical", kCmdLeaveCritical, ArgMode::WhenActive, false},
    {"$caseexact", kCmdCaseExact, ArgMode::WhenEnclosing, false},
    {"$stripoff", kCmdStripOff, ArgMode::WhenActive, false},
    {"$stripon", kCmdStripOn, ArgMode::WhenActive, false},
    {"$rem", kCmdRem, ArgMode::Never, false},
    {"$procedure", kCmdProcedure, ArgMode::WhenActive, true},
};

}  // namespace

// The span covers the whole static table, so it stays valid for the life of the program.
std::span<const Command> Commands() noexcept { return kCommands; }

const Command* MatchCommand(std::string_view text) noexcept {
  // The text needs at least two characters, a "$" and one more, before any entry is tried.
  if (text.size() < 2 || text[0] != '$') return nullptr;
  // The entries are scanned linearly and the first case-insensitive match wins, so "$END>" finds
  // "$end".
  for (const Command& c : kCommands)
    if (NameMatches(text, c.name)) return &c;
  return nullptr;
}

}  // namespace lark::weaver
