// The message board's request commands: the command table read by the
// shared request grammar (kzbind/url_command.h) and the default template
// of each page.
#pragma once

#include <span>
#include <string_view>

#include "kzbind/url_command.h"

namespace lark::forums {

// The marker of the board's request paths.
inline constexpr std::string_view kMarker = "$FORUMS";

enum MsgCommand : int {
  kCmdRead = 1,
  kCmdList = 2,
  kCmdConf = 3,
  kCmdPost = 4,
  kCmdDelete = 5,
  kCmdMemory = 6,
  kCmdMultiPost = 7,
};

// read, list, conf, post, delete, memory, multipost, in this order.
std::span<const kzbind::CommandEntry> MsgCommandTable() noexcept;

// Default template names (found without case in forums/ of the program
// folder).
inline constexpr std::string_view kReadTemplate = "read";
inline constexpr std::string_view kListTemplate = "LIST";
inline constexpr std::string_view kSearchTemplate = "SEARCH";
inline constexpr std::string_view kConfTemplate = "conf";
inline constexpr std::string_view kPostTemplate = "post";

// "forums/" + name + ".htm".
std::string TemplatePath(std::string_view name);

}  // namespace lark::forums
