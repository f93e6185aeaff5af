// The page a form names to show after a change (the board's RETURN field,
// the file library's return field): a page of the site, never a template
// of the plug-in. The plug-ins' own templates hold their tags as they
// stand, and some are meant for administrators only; a page of the site
// goes through the access rules and the server's template pass as a
// request for it would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lark/serverdata.h"

namespace lark::kzbind {

// The name of the page `field` names: the part after any folder part ("/"
// or "\"), when it is a plain ".htm" or ".html" name (letters, digits, "_"
// and "-" before its one dot, the extension in any case); else "".
std::string_view ReturnPageName(std::string_view field);

// The page `field` names in `folder` of the document root (a folder name
// such as "forums", the plug-in's): its ReturnPageName, found without case
// there, shown only when it is a file
// inside the document root that the client may read as a request for it
// would (the folder's SERVER rule, action GET) and when its path fits the
// output path (LARK_PATH_BUF). nullopt for anything else; otherwise the
// page's path, and the server's template pass is switched on for the
// reply: the caller makes the page its output.
std::optional<std::string> TakeSiteReturnPage(SERVERDATA* sd, std::string_view folder, std::string_view field);

}  // namespace lark::kzbind
