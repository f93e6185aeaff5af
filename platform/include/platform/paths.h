// File paths: Windows-style separators, case-insensitive look-up and the
// confinement of paths built from outside input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lark::platform {

// "\" becomes "/"; nothing else changes.
std::string ToSlash(std::string_view path);

// Joins a folder and a name with exactly one "/" between them.
std::string JoinPath(std::string_view folder, std::string_view name);

// The folder part of a "/"-separated path: "." when it has no "/", "/" for
// a file in the root.
std::string FolderOf(std::string_view path);

// The final component of a "/"-separated path (the whole text without "/").
std::string_view FinalName(std::string_view path);

// Ensures a trailing "/" (an empty text stays empty).
std::string WithTrailingSlash(std::string_view folder);

// The path as it exists on disk: the path itself when it exists as written,
// otherwise each missing component is looked up without regard to ASCII
// case in its folder (the first match in name order wins when several
// differ only by case). "\" is read as "/". Answers nullopt when some
// component has no match. A relative path stays relative.
std::optional<std::string> ResolveNoCase(std::string_view path);

// True when a "/"- or "\"-separated path has a ".." component.
bool HasDotDot(std::string_view path);

// Resolves `relative` (a path built from outside input, already decoded)
// inside `root`: refused (nullopt) when it holds a ".." component, or when
// the resolved result (symbolic links followed, case-insensitive look-up for
// missing components) lies outside the resolved root. A missing final file
// is allowed when its folder is inside; the answer then names the file that
// would be there. The answer is an absolute path.
std::optional<std::string> ConfinePath(std::string_view root, std::string_view relative);

// Creates the folder and any missing parents with `mode` (existing ones are
// left as they are). Answers false when one cannot be created.
bool MakeDirectories(std::string_view path, unsigned mode = 0755);

// The absolute form of an existing path with every symbolic link, "." and
// ".." resolved (relative paths against the current folder); nullopt when
// it does not exist.
std::optional<std::string> ResolveLinks(std::string_view path);

// The access-rule key of a folder that is already resolved (absolute, links
// followed): its ASCII letters upper-cased, every other byte as it is, with
// one trailing "/". Folders whose names differ only in case share a key.
std::string ResolvedFolderKey(std::string_view resolvedFolder);

// The access-rule key of an existing folder, however it is reached: its
// canonical path from ResolveLinks (symbolic links, ".", ".." and repeated
// "/" resolved) through ResolvedFolderKey. nullopt when the path does not
// exist or is not a folder.
std::optional<std::string> FolderKey(std::string_view folder);

// True when `path` (resolved, absolute) equals `root` or lies below it.
bool IsInside(std::string_view root, std::string_view path);

// The names in a folder, read afresh (no cache), without "." and "..", in
// the order the system gives them; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> ListFolder(std::string_view folder);

// Creates one folder (its parent must exist) with `mode` less the umask;
// false when it exists already or cannot be made.
bool MakeFolder(std::string_view path, unsigned mode = 0755);

// Renames `from` to `to`, never replacing: false when `to` exists (also
// when it appears while the call runs) or the rename fails (errno says
// why). A link named `to` counts as existing and is not followed. On a file
// system without a no-replace rename, a hard link to `to` followed by the
// removal of `from` does it.
bool RenameNoReplace(std::string_view from, std::string_view to);

// Makes `folder` the process's current folder; false when it cannot.
bool EnterFolder(std::string_view folder);

}  // namespace lark::platform
