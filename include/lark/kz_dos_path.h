// The bulletin-board data set's DOS paths and their host form: the one
// translator that the message-base engine and the plug-ins beside it use
// (header only; needs the platform library for the path look-ups).
//
// Stored fields keep their DOS form ("K:\SYS\"). The translation turns "\"
// into "/", looks a drive letter up in the drive map (the environment
// variable KZDRIVES, "K=/srv/bbs;C=/srv/c", or when that is not set
// [KZBBS] Drives of the instance's HTTPSERV.INI), resolves a path without
// a drive against the board folder, and finds names without regard to case, component by
// component. A path with a ".." component, a NUL byte or a drive the map
// lacks, or one too long for the host, is refused.
//
// A plug-in that holds a folder from `FilePath` (or `DirHeader` byte 85)
// and a file name joins them and calls DosPathToHost with the board folder
// it gave `TallowbrookInit`; it never translates a DOS path by itself.
#pragma once

#include <array>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "support/global.h"
#include "support/settings.h"

namespace lark::kz {

class DriveMap {
 public:
  // Parses "K=/srv/bbs;C=/srv/c": letters without regard to case, entries
  // separated by ";", blanks around them ignored; malformed entries skipped.
  static DriveMap Parse(std::string_view text) {
    DriveMap m;
    while (!text.empty()) {
      std::size_t semi = text.find(';');
      std::string_view entry = Trim(text.substr(0, semi));
      text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
      std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view letter = Trim(entry.substr(0, eq));
      std::string_view folder = Trim(entry.substr(eq + 1));
      if (letter.size() != 1 || LetterIndex(letter[0]) < 0 || folder.empty()) continue;
      m.roots_[static_cast<std::size_t>(LetterIndex(letter[0]))] = std::string(folder);
    }
    return m;
  }

  // The module's map, read at first use and again by Reload (the engine
  // library reloads it at each load): KZDRIVES when the environment sets
  // it, else [KZBBS] Drives of the program folder's HTTPSERV.INI.
  static const DriveMap& Process() { return Slot(); }
  static void Reload() { Slot() = Configured(); }
  static void ReloadForTests() { Reload(); }

  // The host folder of drive `letter`, or nullopt when unmapped.
  std::optional<std::string> Root(char letter) const {
    int i = LetterIndex(letter);
    if (i < 0 || roots_[static_cast<std::size_t>(i)].empty()) return std::nullopt;
    return roots_[static_cast<std::size_t>(i)];
  }

  // 0 for "a"/"A" to 25 for "z"/"Z", -1 for anything else.
  static constexpr int LetterIndex(char c) noexcept {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
  }

 private:
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }
  static DriveMap Configured() {
    if (const char* v = std::getenv("KZDRIVES")) return Parse(v);
    return Parse(settings::ReadText(HttpServIni(), settings::kKzDrives));
  }
  static DriveMap& Slot() {
    static DriveMap m = Configured();
    return m;
  }

  std::array<std::string, 26> roots_;
};

namespace dos_path_detail {

inline constexpr std::size_t kHostPathLimit = PATH_MAX - 1;

// "X:" at the start of a path: the letter's index, else -1.
constexpr int LeadingDrive(std::string_view p) noexcept {
  if (p.size() >= 2 && p[1] == ':') return DriveMap::LetterIndex(p[0]);
  return -1;
}

}  // namespace dos_path_detail

// A non-empty directory name that does not end in ":" or "\" gets "\".
inline std::string NormaliseDirName(std::string_view dir) {
  std::string s(dir);
  if (!s.empty() && s.back() != ':' && s.back() != '\\') s += '\\';
  return s;
}

// The drive number of a DOS path: the letter before the first ":" when that
// ":" is at position 2 or later (1-based), A = 1; 0 without one.
inline int DriveNumber(std::string_view dosPath) noexcept {
  std::size_t colon = dosPath.find(':');
  if (colon == std::string_view::npos || colon < 1) return 0;
  unsigned char c = static_cast<unsigned char>(dosPath[colon - 1]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  return static_cast<int>(c) - 'A' + 1;
}

// The board folder as the caller or KZBBS gives it (a host path, or a DOS
// path with a mapped drive): its host form, without case resolution.
inline std::optional<std::string> BoardFolderToHost(std::string_view boardDir, const DriveMap& drives) {
  if (boardDir.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  if (dos_path_detail::LeadingDrive(boardDir) >= 0) {
    auto root = drives.Root(boardDir[0]);
    if (!root) return std::nullopt;
    out = platform::JoinPath(*root, platform::ToSlash(boardDir.substr(2)));
  } else {
    out = platform::ToSlash(boardDir);
  }
  if (out.size() > dos_path_detail::kHostPathLimit) return std::nullopt;
  return out;
}

// A path read from the data set (or built from one and a file name): its
// host form. With a drive: the mapped folder; without: relative to
// `boardHost` (leading separators ignored). Refused when it holds "..", a
// NUL byte or an unmapped drive, or the result exceeds the host's limit.
inline std::optional<std::string> DataPathToHost(std::string_view dosPath, std::string_view boardHost,
                                                 const DriveMap& drives) {
  if (dosPath.find('\0') != std::string_view::npos) return std::nullopt;
  if (platform::HasDotDot(dosPath)) return std::nullopt;
  std::string out;
  if (dos_path_detail::LeadingDrive(dosPath) >= 0) {
    auto root = drives.Root(dosPath[0]);
    if (!root) return std::nullopt;
    out = platform::JoinPath(*root, platform::ToSlash(dosPath.substr(2)));
  } else {
    std::string rest = platform::ToSlash(dosPath);
    std::size_t skip = rest.find_first_not_of('/');
    rest.erase(0, skip == std::string::npos ? rest.size() : skip);
    // A ":" elsewhere (a drive letter not at the start) is no host path.
    if (rest.find(':') != std::string::npos) return std::nullopt;
    out = boardHost.empty() ? rest : platform::JoinPath(boardHost, rest);
  }
  if (out.empty() || out.size() > dos_path_detail::kHostPathLimit) return std::nullopt;
  return out;
}

// The existing file or folder a host path names, found component by
// component without regard to ASCII case; nullopt when missing.
inline std::optional<std::string> ResolveExisting(std::string_view hostPath) {
  if (hostPath.empty()) return std::nullopt;
  return platform::ResolveNoCase(hostPath);
}

// The host path to create: the folder resolved without case, the last
// component exactly as given; nullopt when the folder is missing.
inline std::optional<std::string> ResolveForCreate(std::string_view hostPath) {
  std::string p = platform::ToSlash(hostPath);
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) return p;
  std::string name = p.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  std::string folder = slash == 0 ? "/" : p.substr(0, slash);
  auto found = platform::ResolveNoCase(folder);
  if (!found) return std::nullopt;
  return platform::JoinPath(*found, name);
}

// For the plug-ins: the existing file or folder that a DOS path of the
// data set names (a folder from `FilePath` joined with a file name), with
// `boardDir` the board folder given to `TallowbrookInit` and the process's
// drive map. nullopt when the path is refused or nothing exists there.
inline std::optional<std::string> DosPathToHost(std::string_view dosPath, std::string_view boardDir) {
  const DriveMap& drives = DriveMap::Process();
  auto board = BoardFolderToHost(boardDir, drives);
  if (!board) return std::nullopt;
  auto host = DataPathToHost(dosPath, *board, drives);
  if (!host) return std::nullopt;
  return ResolveExisting(*host);
}

// The same for a file about to be created: its folder must exist (found
// without case); the last component stays as given.
inline std::optional<std::string> DosPathToHostForCreate(std::string_view dosPath, std::string_view boardDir) {
  const DriveMap& drives = DriveMap::Process();
  auto board = BoardFolderToHost(boardDir, drives);
  if (!board) return std::nullopt;
  auto host = DataPathToHost(dosPath, *board, drives);
  if (!host) return std::nullopt;
  return ResolveForCreate(*host);
}

}  // namespace lark::kz
