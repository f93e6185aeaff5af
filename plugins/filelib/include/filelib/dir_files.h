// Work on the open directory's files shared by the administrator's
// commands and uploads: finding a listed name, the host folder of the
// directory's files, and entering a new record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/file_record.h"
#include "kzbind/engine_session.h"
#include "kzbind/line_list.h"

namespace lark::filelib {

// True when the open directory lists `name`; `rec` and `record` receive it.
bool FindListedFile(kzbind::EngineSession& s, std::string_view name, DirRecord& rec, int32_t* record = nullptr);

// The host folder of a DOS folder of the data set, links resolved.
std::optional<std::string> HostFolderOf(const kzbind::EngineSession& s, std::string dosFolder);
// The host folder of the open directory's files path.
std::optional<std::string> DirFilesFolder(const kzbind::EngineSession& s);

// Enters a record, all zero but its name, short description, today's date
// and the password (none when null), with the long description's lines.
void EnterNewFile(kzbind::EngineSession& s, std::string_view name, std::string_view shortDesc,
                  const kzbind::LineList& lines, const FilePassword* password);

}  // namespace lark::filelib
