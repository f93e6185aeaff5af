// The message board's command table.
#include "forums/commands.h"

#include <array>
#include <string>

namespace lark::forums {
namespace {

// Each entry gives a command code, its path word, two numbers and a flag, all read by the command
// parser. Only conf sets the flag.
constexpr std::array<kzbind::CommandEntry, 7> kTable{{
    {kCmdRead, "read", 2, 3, false},
    {kCmdList, "list", 1, 4, false},
    {kCmdConf, "conf", 0, 2, true},
    {kCmdPost, "post", 0, 4, false},
    {kCmdDelete, "delete", 0, 4, false},
    {kCmdMemory, "memory", 0, 0, false},
    {kCmdMultiPost, "multipost", 0, 1, false},
}};

}  // namespace

std::span<const kzbind::CommandEntry> MsgCommandTable() noexcept { return kTable; }

// The name is joined as given, with no checks: "read" gives "forums/read.htm".
std::string TemplatePath(std::string_view name) { return "forums/" + std::string(name) + ".htm"; }

}  // namespace lark::forums
