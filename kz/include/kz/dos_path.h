// DOS paths of the data set, translated to host paths only at the
// file-system boundary. Stored fields keep their DOS form ("K:\SYS\"); the
// translation turns "\" into "/", looks a drive letter up in the drive map
// (environment variable KZDRIVES, "K=/srv/bbs;C=/srv/c"), resolves a path
// without a drive against the board folder, and finds names without regard
// to case. A data path with a ".." component, with a drive the map lacks, or
// too long for the host, is refused.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lark::kz {

class DriveMap {
 public:
  // Parses "K=/srv/bbs;C=/srv/c": letters without regard to case, entries
  // separated by ";", blanks around them ignored; malformed entries skipped.
  static DriveMap Parse(std::string_view text);
  // The process's map, read from KZDRIVES once; ReloadForTests reads again.
  static const DriveMap& Process();
  static void ReloadForTests();

  // The host folder of drive `letter`, or nullopt when unmapped.
  std::optional<std::string> Root(char letter) const;

 private:
  std::array<std::string, 26> roots_;
};

// A non-empty directory name that does not end in ":" or "\" gets "\".
std::string NormaliseDirName(std::string_view dir);

// The drive number of a DOS path: the letter before the first ":" when that
// ":" is at position 2 or later (1-based), A = 1; 0 without one.
int DriveNumber(std::string_view dosPath) noexcept;

// The board folder as the caller or KZBBS gives it (a host path, or a DOS
// path with a mapped drive): its host form, without case resolution.
std::optional<std::string> BoardFolderToHost(std::string_view boardDir, const DriveMap& drives);

// A path read from the data set (or built from one and a file name): its
// host form. With a drive: the mapped folder; without: relative to
// `boardHost` (leading separators ignored). Refused when it holds "..", a
// NUL byte or an unmapped drive, or the result exceeds the host's limit.
std::optional<std::string> DataPathToHost(std::string_view dosPath, std::string_view boardHost,
                                          const DriveMap& drives);

// The existing file or folder a host path names, found component by
// component without regard to ASCII case; nullopt when missing.
std::optional<std::string> ResolveExisting(std::string_view hostPath);
// The host path to create: the folder resolved without case, the last
// component exactly as given; nullopt when the folder is missing.
std::optional<std::string> ResolveForCreate(std::string_view hostPath);

}  // namespace lark::kz
