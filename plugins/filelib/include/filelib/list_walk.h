// "$LIST" of the file library's pages: each call moves the page's context
// to its next item (a directory, or a file with its record) and answers
// whether there is one.
//
// - Directories (mode 0): the library words of the argument (parsed when
//   none are held), each matched as a whole-name wildcard (case kept)
//   against the directory list from its first entry, under the access
//   mode; at the end the words and the index start over.
// - Files (mode 1): the directory's name tree in order from the start
//   name, through a stack built at the first call.
// - New files (mode 2): each directory's date list, newest first, while
//   files are at most `days` old, directory after directory.
// - Search (mode 3): every record in use of each directory (matching the
//   current word, when words are held) that MatchFile accepts.
//
// Walks over links of the data set remember the records they met and stop
// at one met again; every walk stops when the connection's Abort is set or
// the engine's error count changed. Modes 2 and 3 keep the directory index
// and the record of the last file shown, so that a page started from them
// goes on after it.
#pragma once

#include <string_view>

#include "filelib/page_context.h"

namespace lark::filelib {

// The engine's lists of directories: by index (SubListCount,
// GetListIndexNo) and in memory order (GetListRAMNo, GetRamIndex).
inline constexpr int32_t kDirectoryList = 1;
inline constexpr int32_t kDirectoryRamList = 2;

bool NextListItem(FilePageContext& c, const SERVERDATA* sd, std::string_view args);

// Drops a loaded long description (line index 0).
void DropDescription(FilePageContext& c);

// The name of directory list entry `index` (1-based) into c.ramEntry;
// empty for an entry taken out of the list or outside it.
std::string DirectoryEntryName(FilePageContext& c, int32_t index);

// True when the key (empty: every file) occurs without case in the file's
// name, short description or extra lines, or the engine finds the
// upper-case key in its long description.
bool MatchFile(FilePageContext& c, const DirRecord& rec);

}  // namespace lark::filelib
