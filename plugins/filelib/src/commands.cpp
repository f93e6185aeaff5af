// The file library's command table and request paths.
#include "filelib/commands.h"

#include <array>

namespace lark::filelib {
namespace {

// ParseFileUrl matches a URL's command word against these eight entries; the numeric columns and
// the flag are read by kzbind's parser.
constexpr std::array<kzbind::CommandEntry, 8> kTable{{
    {kCmdFiles, "files", 1, 4, false},
    {kCmdDir, "dir", 0, 2, true},
    {kCmdNew, "new", 0, 5, false},
    {kCmdSearch, "search", 0, 5, false},
    {kCmdSend, "send", 2, 3, false},
    {kCmdPost, "post", 0, 2, false},
    {kCmdUpload, "upload", 0, 3, false},
    {kCmdMemory, "memory", 0, 0, false},
}};

}  // namespace

std::span<const kzbind::CommandEntry> FileCommandTable() { return kTable; }

// POSTBEGIN picks the raw spool for the upload command from this result.
kzbind::UrlCommand ParseFileUrl(std::string_view url) { return kzbind::ParseUrlCommand(url, kFileMarker, kTable); }

}  // namespace lark::filelib
