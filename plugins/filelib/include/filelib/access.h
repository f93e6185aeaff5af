// Who may see and change the file directories (module "FILELIB" of the
// access rules), and opening a directory only by its exact name.
#pragma once

#include <string>
#include <string_view>

#include "filelib/services.h"
#include "kzbind/engine_session.h"

namespace lark::filelib {

enum class AccessMode : int { kRead = 0, kWrite = 1 };

// The rule "FILELIB" "ADMINISTRATOR" "" (no rule, or one not enforced,
// refuses).
bool IsFileAdmin(const FileServices& services, const SERVERDATA* sd);

// The directory's rule for READ or WRITE (upper-cased name; no rule
// refuses, one not enforced admits); a refusal falls back to IsFileAdmin.
// So a directory without a rule is for administrators only.
bool CheckDirAccess(const FileServices& services, const SERVERDATA* sd, std::string_view directory, AccessMode mode);

// True when the engine's directory list holds exactly this name (upper
// case), so that the directory opened is the one whose rule was checked.
bool IsKnownDirectory(kzbind::EngineSession& s, std::string_view name);

// Opens a directory named by a request or a list: at most 8 characters,
// known by its exact name, then opened with or without descriptions.
bool OpenExactDir(kzbind::EngineSession& s, std::string_view name, bool descriptions);

std::string UpperText(std::string_view text);

}  // namespace lark::filelib
