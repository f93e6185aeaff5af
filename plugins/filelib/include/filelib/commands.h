// The file library's request paths: "$FILELIB", the command and its
// parameters, read by the shared grammar of kzbind/url_command.h against
// the file library's command table.
#pragma once

#include <span>
#include <string_view>

#include "kzbind/url_command.h"

namespace lark::filelib {

// Command codes, in table order.
enum FileCommand : int {
  kCmdNone = 0,
  kCmdFiles = 1,   // directory, start name, page size, template
  kCmdDir = 2,     // library pattern (upper-cased), template
  kCmdNew = 3,     // days, directory index, record, page size, template
  kCmdSearch = 4,  // directory index, record, page size, template, word index
  kCmdSend = 5,    // directory, name, extension
  kCmdPost = 6,    // template, page size
  kCmdUpload = 7,  // directory, page size, template
  kCmdMemory = 8,  // none
};

inline constexpr std::string_view kFileMarker = "$FILELIB";

// The eight commands in their order; the first whose name is a prefix of
// the command field (without case) is taken, so "filesall" is files.
std::span<const kzbind::CommandEntry> FileCommandTable();

// The request path read against the table: command 0 when the marker or a
// command is missing or too few parameters came (files needs 1, send 2).
kzbind::UrlCommand ParseFileUrl(std::string_view url);

}  // namespace lark::filelib
